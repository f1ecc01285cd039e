/*
 * Lowers the source of a whole-entity SET after peeling off its aliases. A bare graph variable
 * becomes a read of its properties; a properties(...) call, a property of a row value or a map
 * literal goes on to lower_write_expr; other forms are refused with an excerpt.
 */
#include "core/engine/ir/lower_set_map_source.h"

#include "base/engine_error.h"
#include "core/engine/ir/syntax_operators.h"
#include "ql/ast/cypher_text.h"

namespace zarn::engine::ir {

namespace set_map_lowering {

// Whether `e` is row.key over a name that is no graph variable.
bool is_row_value_property(const ql::Expression& e, const WriteScope& scope) {
  const auto* general = std::get_if<ql::GeneralExpr>(&e.node);
  const auto* access = general != nullptr ? std::get_if<ql::PropertyAccess>(general) : nullptr;
  if (access == nullptr) return false;
  const std::string* base = var_name(*access->base);
  // For row.map the result is true when the scope gives `row` no kind. With a graph variable n,
  // n.map is false and the source is refused.
  return base != nullptr && !scope.kind_of(*base);
}

// The name matches in any letter case; a call with DISTINCT does not qualify.
bool is_properties_call(const ql::Expression& e) {
  const auto* call = std::get_if<ql::FunctionE>(&e.node);
  return call != nullptr && !call->distinct && ascii_iequals(call->name, "properties");
}

}  // namespace set_map_lowering

IRExpr lower_set_map_source(const ql::Expression& expression, const WriteScope& scope) {
  const ql::Expression* e = &expression;
  while (const auto* alias = std::get_if<ql::Alias>(&e->node)) e = &*alias->expr;

  if (const std::string* name = var_name(*e)) {
    const auto kind = scope.kind_of(*name);
    if (!kind) {
      throw invalid_query("SET <var> map assignment expects a graph variable or map expression, got '" + *name +
                          "'");
    }
    return IRExpr::Graph{GraphSelector::Properties{*kind, *name}};
  }
  if (set_map_lowering::is_properties_call(*e) || set_map_lowering::is_row_value_property(*e, scope) ||
      std::holds_alternative<ql::MapE>(e->node)) {
    return lower_write_expr(*e, scope);
  }
  throw invalid_query(
      "SET <var> map assignment currently requires a map literal, properties(<var>), or a graph variable; got " +
      ql::cypher_excerpt(*e));
}

}  // namespace zarn::engine::ir
