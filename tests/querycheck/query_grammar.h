#pragma once
// Random read queries from the grammar of the Cypher the engine runs: MATCH
// (1-4 hops, both directions, variable length, several patterns, named
// paths, relationships bound by an earlier clause), OPTIONAL MATCH, WHERE,
// WITH chains (renaming, names of earlier variables taken again, lists of
// entities and paths, aggregation, DISTINCT, ORDER BY/SKIP/LIMIT, WHERE, a
// WITH passing everything on), UNWIND and RETURN. Write statements come from
// write_grammar.h.

#include "query_model.h"
#include "random_source.h"

namespace querycheck {

class QueryGrammar {
 public:
  explicit QueryGrammar(RandomSource& random) : random_(random) {}

  Query read_query();

  // Clause builders the write grammar shares.
  // Patterns of at most `max_hops` relationships each.
  Clause match_clause(const Scope& scope, bool optional, int max_hops = 4);
  Clause with_clause(const Scope& scope);
  Clause unwind_clause(const Scope& scope);
  // `columns` > 0 fixes the number of items (the parts of a UNION).
  Clause return_clause(const Scope& scope, int columns = 0);
  // A read query whose RETURN has `columns` items named c0, c1, ...
  Query read_query_with_columns(int columns);
  std::string fresh(const std::string& prefix) { return prefix + std::to_string(names_++); }
  RandomSource& random() { return random_; }

 private:
  std::string node_pattern(const Scope& outer, Scope& added, bool optional);
  // May take again a relationship bound before the clause (`outer`), once
  // per clause (`reused`).
  std::string relationship_pattern(const Scope& outer, Scope& added, bool optional, bool& variable_length,
                                   std::vector<std::string>& reused);
  std::string path_pattern(const Scope& outer, Scope& added, bool optional, int max_hops, std::vector<std::string>& reused);
  // A WITH item's alias: a fresh name, or now and then the name of a
  // variable the WITH does not carry (WITH n.x AS n).
  std::string with_alias(const std::string& prefix, const Scope& scope, const Clause& clause);
  // ORDER BY over every item (so the order is total) and maybe SKIP/LIMIT.
  void order_and_page(Clause& clause, bool paging_allowed);

  RandomSource& random_;
  int names_ = 0;
};

// The ORDER BY key that orders an item of the given kind by identity, or
// empty when the item cannot be ordered totally (maps).
std::string total_order_key(const std::string& alias, VarKind kind, Type type);

}  // namespace querycheck
