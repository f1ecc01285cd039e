/*
 * Builds random read queries clause by clause. Each clause generator takes the variables bound so
 * far and returns a clause whose scope_after lists those bound once it has run;
 * read_query_with_columns hands that on to the next clause and closes with a RETURN. Expressions
 * are drawn against the scope of their own clause, so a name dropped by a WITH is not read later.
 * Sorting and paging are added only where the rows get a total order, apart from one unpaged sort
 * in return_clause.
 */
#include "query_grammar.h"

#include <algorithm>

#include "expression_grammar.h"
#include "graph_vocabulary.h"
#include "ordered_concat.h"

namespace querycheck {
namespace {

// The pointers lead into the caller's scope, so they hold only until that vector grows or goes
// away.
std::vector<const Variable*> nodes_in(const Scope& scope, bool allow_nullable) {
  std::vector<const Variable*> nodes;
  for (const Variable& v : scope) {
    if (v.kind == VarKind::Node && (allow_nullable || !v.nullable)) nodes.push_back(&v);
  }
  return nodes;
}

Scope joined_scope(const Scope& a, const Scope& b) {
  Scope all = a;
  all.insert(all.end(), b.begin(), b.end());
  return all;
}

// Keys whose values a MATCH pattern's property map takes: literals, not
// calls (temporal values) or lists, which the engine refuses there.
const std::vector<PropertyKey>& inline_property_keys(bool relationship) {
  // Built on the first call and kept, so callers may hold references to its keys.
  static const std::vector<PropertyKey> node = [] {
    std::vector<PropertyKey> keys;
    for (const PropertyKey& key : node_keys()) {
      if (key.kind == ValueKind::Int || key.kind == ValueKind::Float || key.kind == ValueKind::Text ||
          key.kind == ValueKind::Bool)
        keys.push_back(key);
    }
    return keys;
  }();
  static const std::vector<PropertyKey> rel = [] {
    std::vector<PropertyKey> keys;
    for (const PropertyKey& key : relationship_keys()) {
      if (key.kind != ValueKind::Date) keys.push_back(key);
    }
    return keys;
  }();
  return relationship ? rel : node;
}

}  // namespace

// An empty result means the column cannot be a sort key, and order_and_page then gives up on
// ordering the clause. Entities sort by id, so two rows tie on one only when it is the same
// entity.
std::string total_order_key(const std::string& alias, VarKind kind, Type type) {
  switch (kind) {
    case VarKind::Node:
    case VarKind::Relationship: return "id(" + alias + ")";
    // The engine takes no expression over a path or list alias in ORDER BY.
    case VarKind::RelationshipList:
    case VarKind::Path: return "";
    case VarKind::Value: break;
  }
  if (type == Type::Map || type == Type::NodeList || type == Type::PathList) return "";
  return alias;
}

std::string QueryGrammar::node_pattern(const Scope& outer, Scope& added, bool optional) {
  // Includes the nodes this clause has added so far, so a pattern can return to its own start, as
  // in "(a)-->(b)-->(a)".
  const Scope all = joined_scope(outer, added);
  const std::vector<const Variable*> bound = nodes_in(all, true);
  if (!bound.empty() && random_.chance(25)) {
    const std::string name = random_.pick(bound)->name;
    return "(" + name + (random_.chance(10) ? ":" + random_.pick(node_labels()) : "") + ")";
  }
  std::string text = "(";
  if (random_.chance(75)) {
    const std::string name = fresh("a");
    added.push_back({name, VarKind::Node, Type::Any, optional});
    text += name;
  }
  // Out of seven entries three give no label, three give one and one gives two; the two may be the
  // same label.
  const int labels = random_.pick(std::vector<int>{0, 0, 0, 1, 1, 1, 2});
  for (int i = 0; i < labels; ++i) text += ":" + random_.pick(node_labels());
  if (random_.chance(20)) {
    const PropertyKey& key = random_.pick(inline_property_keys(false));
    std::string value = mark_literal(pick_literal(random_, key.pool, key.kind, kQueryBoundPercent));
    // A property of a node bound before this clause.
    if (const std::vector<const Variable*> before = nodes_in(outer, false); !before.empty() && random_.chance(35)) {
      // The same key is read from the other node, as in "{i: a.i}", so both sides have the same
      // kind of value. Only `outer` is searched: nodes of this clause are not bound yet, and
      // nullable ones are left out.
      value = random_.pick(before)->name + "." + key.key;
    }
    text += " {" + key.key + ": " + value + "}";
  }
  return text + ")";
}

std::string QueryGrammar::relationship_pattern(const Scope& outer, Scope& added, bool optional, bool& variable_length,
                                               std::vector<std::string>& reused) {
  const char* left = "-";
  const char* right = "-";
  switch (random_.between(0, 2)) {
    case 0: right = "->"; break;
    case 1: left = "<-"; break;
    default: break;
  }
  // A relationship an earlier clause bound: the pattern joins on it.
  std::vector<std::string> bound;
  for (const Variable& v : outer) {
    // `reused` spans the whole clause, since in Cypher one relationship cannot fill two places of
    // the same MATCH. A name taken for the first path is therefore closed to the second.
    if (v.kind == VarKind::Relationship && std::find(reused.begin(), reused.end(), v.name) == reused.end()) {
      bound.push_back(v.name);
    }
  }
  if (!bound.empty() && random_.chance(15)) {
    const std::string r = random_.pick(bound);
    reused.push_back(r);
    return seq({left, "[", r, random_.chance(20) ? ":" + random_.pick(relationship_types()) : "", "]", right});
  }
  std::string inner;
  std::string name;
  if (random_.chance(40)) name = fresh("r");
  inner += name;
  const int types = random_.pick(std::vector<int>{0, 0, 1, 1, 1, 2});
  if (types > 0) inner += ":" + random_.pick(relationship_types());
  if (types > 1) inner += "|" + random_.pick(relationship_types());
  // At most one variable-length step per path: the flag belongs to path_pattern, which starts each
  // path with it false. This limits how many paths a pattern can expand to.
  const bool varlen = !variable_length && random_.chance(20);
  if (varlen) {
    variable_length = true;
    inner += random_.pick({"*1..2", "*2", "*0..1", "*1..3", "*..2", "*1", "*0..2"});
  }
  if (random_.chance(15)) {
    const PropertyKey& key = random_.pick(inline_property_keys(true));
    inner += " {" + key.key + ": " + mark_literal(pick_literal(random_, key.pool, key.kind, kQueryBoundPercent)) + "}";
  }
  // A variable-length step binds its name to a list of relationships, so it must not be offered
  // later as a single one.
  if (!name.empty()) added.push_back({name, varlen ? VarKind::RelationshipList : VarKind::Relationship, Type::Any, optional});
  // With nothing inside, the brackets go too: "-->" and not "-[]->".
  const std::string body = inner.empty() ? "" : "[" + inner + "]";
  return left + body + right;
}

std::string QueryGrammar::path_pattern(const Scope& outer, Scope& added, bool optional, int max_hops,
                                       std::vector<std::string>& reused) {
  // Zero hops leave a single node pattern. Such a pattern is never given a path name.
  const int hops = std::min(max_hops, random_.pick(std::vector<int>{0, 1, 1, 1, 2, 2, 3, 4}));
  const bool named = hops > 0 && random_.chance(25);
  std::string text = node_pattern(outer, added, optional);
  bool variable_length = false;
  for (int h = 0; h < hops; ++h) {
    const std::string rel = relationship_pattern(outer, added, optional, variable_length, reused);
    const std::string node = node_pattern(outer, added, optional);
    text += rel + node;
  }
  // The name is added after the hops are drawn, so no part of the path can refer to the path
  // itself.
  if (named) {
    const std::string name = fresh("p");
    added.push_back({name, VarKind::Path, Type::Any, optional});
    text = name + " = " + text;
  }
  return text;
}

Clause QueryGrammar::match_clause(const Scope& scope, bool optional, int max_hops) {
  Clause clause;
  clause.kind = optional ? ClauseKind::OptionalMatch : ClauseKind::Match;
  Scope added;
  std::vector<std::string> reused;
  clause.body = path_pattern(scope, added, optional, max_hops, reused);
  // The second path sees what the first one added and may join on it; when it shares no variable,
  // the clause gives the product of both.
  if (random_.chance(25)) clause.body += ", " + path_pattern(scope, added, optional, max_hops, reused);
  clause.scope_after = joined_scope(scope, added);
  const int conjuncts = random_.pick(std::vector<int>{0, 1, 1, 1, 2});
  ExpressionGrammar expressions(random_, clause.scope_after);
  for (int i = 0; i < conjuncts; ++i) clause.where.push_back(expressions.predicate());
  return clause;
}

Clause QueryGrammar::unwind_clause(const Scope& scope) {
  Clause clause;
  clause.kind = ClauseKind::Unwind;
  ExpressionGrammar expressions(random_, scope);
  Type element = Type::Any;
  VarKind element_kind = VarKind::Value;
  // The call also fills in the kind and type of the elements. The new name joins the scope only
  // afterwards, so the list cannot read its own element.
  const std::string list = expressions.unwind_list(element, element_kind);
  const std::string name = fresh("x");
  clause.body = list + " AS " + name;
  clause.scope_after = scope;
  clause.scope_after.push_back({name, element_kind, element, true});
  return clause;
}

void QueryGrammar::order_and_page(Clause& clause, bool paging_allowed) {
  std::vector<std::string> keys;
  for (const ProjectionItem& item : clause.items) {
    // The elements of a collect() come in no fixed order, so neither do rows
    // sorted by it.
    if (item.expression.rfind("collect(", 0) == 0) return;
    const std::string alias = item.alias.empty() ? item.expression : item.alias;
    const std::string key = total_order_key(alias, item.kind, item.type);
    // One column without a key leaves the clause with neither ORDER BY nor paging, because keys
    // are stored only after the loop.
    if (key.empty()) return;
    keys.push_back(key + random_.pick({"", "", " DESC", " ASC"}));
  }
  // Keys in a random order: the order of rows is total either way.
  for (std::size_t i = keys.size(); i > 1; --i) std::swap(keys[i - 1], keys[random_.below(i)]);
  clause.order_by = keys;
  // Every column is a key, so rows that tie are alike in all columns and SKIP or LIMIT keeps the
  // same values whichever of them comes first.
  clause.order_is_total = true;
  if (paging_allowed && random_.chance(60)) {
    if (random_.chance(40)) clause.skip = random_.pick({"0", "1", "2"});
    if (random_.chance(80)) clause.limit = random_.pick({"1", "2", "3", "5", "1 + 1", "toInteger(2.0)"});
  }
}

// Now and then reuses a name from the incoming scope that no item of the clause outputs. With a
// and b in scope and only a carried, "WITH a, a.i + 1 AS b" can result, where b changes its
// meaning for later clauses.
std::string QueryGrammar::with_alias(const std::string& prefix, const Scope& scope, const Clause& clause) {
  if (random_.chance(20)) {
    std::vector<std::string> free_names;
    for (const Variable& v : scope) {
      bool taken = false;
      for (const ProjectionItem& item : clause.items) {
        taken |= (item.alias.empty() ? item.expression : item.alias) == v.name;
      }
      if (!taken) free_names.push_back(v.name);
    }
    if (!free_names.empty()) return random_.pick(free_names);
  }
  return fresh(prefix);
}

Clause QueryGrammar::with_clause(const Scope& scope) {
  Clause clause;
  clause.kind = ClauseKind::With;
  // Everything passed on unchanged, as `WITH *` or by name.
  if (!scope.empty() && random_.chance(8)) {
    clause.star = random_.chance(50);
    for (const Variable& v : scope) {
      if (!clause.star) clause.items.push_back(projection_item(v.name, ""));
    }
    clause.scope_after = scope;
    return clause;
  }
  ExpressionGrammar expressions(random_, scope);
  const bool aggregate = random_.chance(25);
  std::vector<const Variable*> carried;
  for (const Variable& v : scope) {
    // Carried variables become grouping keys beside an aggregate, so fewer are kept then, which
    // lets groups hold more rows.
    if (random_.chance(aggregate ? 40 : 70)) carried.push_back(&v);
  }
  // Renamed items take their aliases once every carried name is known.
  std::vector<bool> renamed;
  for (const Variable* v : carried) {
    renamed.push_back(random_.chance(15));
    ProjectionItem item;
    item.expression = v->name;
    item.kind = v->kind;
    item.type = v->type;
    clause.items.push_back(item);
  }
  for (std::size_t i = 0; i < carried.size(); ++i) {
    Variable kept = *carried[i];
    if (renamed[i]) {
      // The item still counts under its old name here, so it cannot be renamed to itself. Once
      // renamed it frees that name for a later item: a AS x, b AS a.
      kept.name = with_alias(kept.kind == VarKind::Node ? "a" : kept.kind == VarKind::Value ? "x" : "v", scope, clause);
      clause.items[i].alias = kept.name;
    }
    clause.scope_after.push_back(kept);
  }
  const int computed = random_.pick(std::vector<int>{0, 0, 1, 1, 2});
  for (int i = 0; i < computed; ++i) {
    ProjectionItem item = expressions.item();
    // The drawn item is dropped and not replaced, so fewer than `computed` may be added.
    if (item.kind != VarKind::Value) continue;  // an entity is carried above
    item.alias = with_alias("x", scope, clause);
    clause.items.push_back(item);
    clause.scope_after.push_back({item.alias, VarKind::Value, item.type, true});
  }
  // A list of one entity or path, read later through head(), an index or UNWIND.
  ProjectionItem list;
  VarKind list_kind = VarKind::Value;
  if (random_.chance(15) && expressions.graph_list(list, list_kind)) {
    list.alias = with_alias("x", scope, clause);
    clause.items.push_back(list);
    clause.scope_after.push_back({list.alias, list_kind, list.type, false});
  }
  // WITH needs at least one item; an aggregate can always supply it, even when nothing was
  // carried.
  if (aggregate || clause.items.empty()) {
    const int aggregates = random_.between(1, 2);
    for (int i = 0; i < aggregates; ++i) {
      ProjectionItem item = expressions.aggregate_item();
      // collect() gives its list in row order, which nothing fixes before
      // the final RETURN: later clauses read only its size.
      if (item.expression.rfind("collect(", 0) == 0) {
        item.expression = "size(" + item.expression + ")";
        item.type = Type::Int;
      }
      item.alias = with_alias("x", scope, clause);
      clause.items.push_back(item);
      clause.scope_after.push_back({item.alias, VarKind::Value, item.type, true});
    }
  }
  clause.distinct = random_.chance(10);
  if (random_.chance(15)) order_and_page(clause, true);
  if (random_.chance(20)) {
    // Drawn against the new scope, as a condition after WITH sees only what the WITH passes on.
    ExpressionGrammar after(random_, clause.scope_after);
    clause.where.push_back(after.predicate());
  }
  return clause;
}

Clause QueryGrammar::return_clause(const Scope& scope, int columns) {
  Clause clause;
  clause.kind = ClauseKind::Return;
  ExpressionGrammar expressions(random_, scope);
  const bool aggregate = random_.chance(30);
  int plain = aggregate ? random_.between(0, 2) : random_.between(1, 4);
  int aggregates = aggregate ? random_.between(1, 2) : 0;
  // A requested width is split between the two sorts of column: with columns = 3 and two
  // aggregates, one plain column is left.
  if (columns > 0) {
    aggregates = aggregate ? random_.between(1, columns) : 0;
    plain = columns - aggregates;
  }
  int column = 0;
  for (int i = 0; i < plain; ++i) {
    ProjectionItem item = expressions.item();
    // Aliases count on through plain and aggregate columns, c0, c1 and so on, so they are unique.
    item.alias = "c" + std::to_string(column++);
    clause.items.push_back(item);
  }
  if (aggregate) {
    for (int i = 0; i < aggregates; ++i) {
      ProjectionItem item = expressions.aggregate_item();
      item.alias = "c" + std::to_string(column++);
      clause.items.push_back(item);
    }
  }
  clause.distinct = random_.chance(10);
  if (random_.chance(35)) {
    // With DISTINCT or an aggregate, a sort key outside the projection is not valid, so this
    // branch excludes both. It adds no SKIP or LIMIT, since tied rows could then differ in what is
    // cut.
    order_and_page(clause, true);
  } else if (!aggregate && !clause.distinct && random_.chance(10)) {
    // ORDER BY an expression that is not projected: the order is not total.
    clause.order_by.push_back(expressions.value(expressions.comparable_type(), 1));
  }
  return clause;
}

// Zero leaves the number of columns to return_clause.
Query QueryGrammar::read_query() { return read_query_with_columns(0); }

Query QueryGrammar::read_query_with_columns(int columns) {
  Query query;
  Scope scope;
  // The first clause starts from an empty scope, so it is one that can bind something: a MATCH in
  // 80 of 100 draws, an OPTIONAL MATCH in 10 and an UNWIND in 10.
  const int r = random_.between(1, 100);
  if (r <= 80) {
    query.clauses.push_back(match_clause(scope, false));
  } else if (r <= 90) {
    query.clauses.push_back(match_clause(scope, true));
  } else {
    query.clauses.push_back(unwind_clause(scope));
  }
  scope = query.clauses.back().scope_after;
  const int more = random_.pick(std::vector<int>{0, 1, 1, 2, 2, 3});
  for (int i = 0; i < more; ++i) {
    const int pick = random_.between(1, 100);
    Clause clause;
    if (pick <= 30) {
      clause = match_clause(scope, false);
    } else if (pick <= 50) {
      clause = match_clause(scope, true);
    } else if (pick <= 85) {
      clause = with_clause(scope);
    } else {
      clause = unwind_clause(scope);
    }
    // Must be read before the clause is moved into the query on the next line.
    scope = clause.scope_after;
    query.clauses.push_back(std::move(clause));
  }
  query.clauses.push_back(return_clause(scope, columns));
  return query;
}

}  // namespace querycheck
