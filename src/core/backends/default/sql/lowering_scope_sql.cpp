/*
 * Answers small questions for emitters that work with lowering: what kind of graph variable a name
 * is, how a temporal argument lowers, and which text STARTS WITH compares with. What cannot be
 * expressed is thrown as an InvalidQuery error.
 */
#include "core/backends/default/sql/lowering_scope_sql.h"

#include "base/engine_error.h"
#include "core/backends/default/sql/quote.h"
#include "core/engine/ir/lower_expr.h"
#include "ql/ast/cypher_text.h"

namespace zarn::sql {

// An unset single name equals no string, so it needs no test of its own.
ScopeVarKind scope_contains_var(const LoweringScope& scope, const std::string& name) {
  if (scope.first == name) return ScopeVarKind::Relationship;
  if (scope.second == name || scope.third == name) return ScopeVarKind::Node;
  if (scope.first_set.contains(name)) return ScopeVarKind::Relationship;
  if (scope.second_set.contains(name) || scope.third_set.contains(name)) return ScopeVarKind::Node;
  return ScopeVarKind::NotGraph;
}

std::pair<std::string, engine::ir::IRExpr> lower_temporal_where_arg(std::string entry,
                                                                    const ql::Expression& argument,
                                                                    const engine::ir::VarScopes& scopes) {
  try {
    return {std::move(entry), engine::ir::lower_expr(argument, scopes)};
  } catch (const EngineError& e) {
    // Only InvalidQuery is reworded to quote the argument; errors of other kinds pass through
    // unchanged.
    if (e.kind() != ErrorKind::InvalidQuery) throw;
    throw invalid_query("unsupported temporal constructor argument in WHERE: " + ql::cypher_excerpt(argument));
  }
}

// The right side is checked for presence before its node is read, then must be a constant and hold
// a string.
template <class V>
std::string optional_starts_with_rhs_sql(const engine::ir::IRPredicateT<V>& predicate) {
  if (!predicate.rhs) throw invalid_query("unsupported Stage3 shape: OPTIONAL WHERE STARTS WITH missing RHS");
  if (const auto* constant = std::get_if<typename engine::ir::PredAccessT<V>::Const>(&predicate.rhs->node)) {
    if (const auto* text = std::get_if<std::string>(&constant->value)) return sql_quote_string(*text);
  }
  throw invalid_query("unsupported Stage3 shape: OPTIONAL WHERE STARTS WITH requires const string RHS");
}

// The template's body is visible only here, so another variable type needs its own instantiation
// or its callers will not link.
template std::string optional_starts_with_rhs_sql(const engine::ir::IRPredicateT<engine::ir::SymbolicVar>&);
template std::string optional_starts_with_rhs_sql(const engine::ir::IRPredicateT<engine::ir::ResolvedVar>&);

}  // namespace zarn::sql
