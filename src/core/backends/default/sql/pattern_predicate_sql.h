#pragma once
// A pattern used as a condition ((a)-[:KNOWS]->(:Person) in a WHERE, EXISTS
// with a pattern body) or counted (a pattern count) as one correlated
// subquery SQLite evaluates per outer row: "EXISTS (SELECT 1 ...)" or
// "(SELECT COUNT(*) ...)". The count is that of the pattern's matches: a
// variable-length relationship adds one per path it walks, and no match takes
// a relationship twice. Elements that stand for outer variables read the
// outer ids through the caller's resolver; the pattern's own WHERE reads its
// variables' properties through scalar subqueries.
//
// Refusals are EngineError InvalidQuery naming the construct: an empty
// pattern, a relationship first, a variable-length relationship with a
// variable, a list literal as a property value, and the WHERE forms
// existential_pred_sql refuses.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/engine/ir/ir_filter.h"

namespace zarn::sql {

// The type name of the relationship with the id edge, read from edge_type.
std::string edge_type_name_by_id_sql(std::string_view edge);

// Dictionary ids as SQL text, in the caller's mode: a cached id in decimal,
// or always the dictionary subquery. type_name gives the type name of the
// relationship whose id the SQL text yields.
struct DictionarySql {
  std::function<std::string(std::string_view)> key_id;
  std::function<std::string(std::string_view)> label_id;
  std::function<std::string(std::string_view)> type_id;
  std::function<std::string(std::string_view)> type_name;
};
// The subquery mode: every id resolved when the statement runs.
DictionarySql subquery_dictionary_sql();

// The pattern's WHERE over its variables, known by the SQL of their ids.
using AliasSql = std::map<std::string, std::string>;

// What a test nested in the WHERE of another reads of the tests around it:
// their variables by name (the innermost test's first), and how many tests
// enclose it.
struct EnclosingAliases {
  AliasSql nodes;
  AliasSql edges;
  std::size_t depth = 0;
};
// Tests nested deeper are refused ("existential subqueries nested deeper
// than 32 levels are not supported").
inline constexpr std::size_t kMaxExistsNesting = 32;

template <class V>
using CorrelationResolver = std::function<std::optional<std::string>(const engine::ir::IRPatternCorrelationT<V>&)>;

// Resolves a correlation by its variable's name among `aliases`.
CorrelationResolver<engine::ir::SymbolicVar> enclosing_alias_resolver(const EnclosingAliases& aliases);

// The id of the entity a value of the outer row holds, for an element no
// outer variable pins but named like that value (a node unwound from a
// list): the element stands for that entity. Nothing for a name no value of
// the row holds.
using ValueEntityResolver =
    std::function<std::optional<std::string>(const std::string& name, engine::ir::VarKind kind)>;

// `enclosing`, when the pattern sits inside other tests: the variables of
// those tests its WHERE may read without naming them in the pattern.
template <class V>
std::string pattern_predicate_sql(const engine::ir::IRExistsPatternT<V>& pattern,
                                  const CorrelationResolver<V>& resolve, const DictionarySql& ids,
                                  const EnclosingAliases* enclosing = nullptr,
                                  const ValueEntityResolver* values = nullptr);
template <class V>
std::string pattern_count_sql(const engine::ir::IRExistsPatternT<V>& pattern, const CorrelationResolver<V>& resolve,
                              const DictionarySql& ids, const EnclosingAliases* enclosing = nullptr,
                              const ValueEntityResolver* values = nullptr);

// A name the alias maps lack is looked up in `enclosing`. A nested pattern
// test, or a nested full-query EXISTS of one MATCH pattern and a RETURN,
// becomes a correlated subquery of its own, tied to the variables around
// it.
std::string existential_pred_sql(const engine::ir::WhereIR& filter, const AliasSql& node_aliases,
                                 const AliasSql& edge_aliases, const DictionarySql& ids,
                                 const EnclosingAliases* enclosing = nullptr);

}  // namespace zarn::sql
