#pragma once
// Random read queries from the grammar of the Cypher the engine runs: MATCH
// (1-3 hops, both directions, variable length, several patterns, named
// paths), OPTIONAL MATCH, WHERE, WITH chains (renaming, aggregation,
// DISTINCT, ORDER BY/SKIP/LIMIT, WHERE), UNWIND and RETURN. Write statements
// come from write_grammar.h.

#include "query_model.h"
#include "random_source.h"

namespace querycheck {

class QueryGrammar {
 public:
  explicit QueryGrammar(RandomSource& random) : random_(random) {}

  Query read_query();

  // Clause builders the write grammar shares.
  Clause match_clause(const Scope& scope, bool optional);
  Clause with_clause(const Scope& scope);
  Clause unwind_clause(const Scope& scope);
  Clause return_clause(const Scope& scope);
  std::string fresh(const std::string& prefix) { return prefix + std::to_string(names_++); }
  RandomSource& random() { return random_; }

 private:
  std::string node_pattern(const Scope& outer, Scope& added, bool optional);
  std::string relationship_pattern(Scope& added, bool optional, bool& variable_length);
  std::string path_pattern(const Scope& outer, Scope& added, bool optional);
  // ORDER BY over every item (so the order is total) and maybe SKIP/LIMIT.
  void order_and_page(Clause& clause, bool paging_allowed);

  RandomSource& random_;
  int names_ = 0;
};

// The ORDER BY key that orders an item of the given kind by identity, or
// empty when the item cannot be ordered totally (maps).
std::string total_order_key(const std::string& alias, VarKind kind, Type type);

}  // namespace querycheck
