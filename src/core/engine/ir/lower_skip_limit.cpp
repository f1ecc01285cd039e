/*
 * Lowers the count expression with one of two expression lowerings and lets the result through
 * only when it reads no variable; a separate check refuses constant counts that are not
 * non-negative integers.
 */
#include "core/engine/ir/lower_skip_limit.h"

#include <fmt/format.h>

#include <cstdint>
#include <utility>

#include "base/engine_error.h"
#include "core/engine/ir/expr_var_use.h"
#include "core/engine/ir/lower_expr.h"
#include "core/engine/ir/lower_write_expr.h"

namespace zarn::engine::ir {

namespace skip_limit_lowering {

IRExpr checked_var_free(IRExpr expr) {
  if (!expr_is_var_free(expr)) throw invalid_query("SKIP/LIMIT expression must not depend on variables");
  return expr;
}

}  // namespace skip_limit_lowering

IRExpr lower_skip_limit(const ql::Expression& expression, const VarScopes& scopes) {
  return skip_limit_lowering::checked_var_free(lower_expr(expression, scopes));
}

IRExpr lower_skip_limit_readonly(const ql::Expression& expression) {
  return skip_limit_lowering::checked_var_free(lower_write_expr(expression, WriteScope::empty()));
}

void check_literal_count(const IRExpr& count, std::string_view word) {
  const auto* literal = count.get_if<IRExpr::Const>();
  // A computed count and a constant null both pass here. A constant 5 returns two lines down,
  // while -1, 2.5 and 'a' reach the throw.
  if (literal == nullptr || std::holds_alternative<ql::NullV>(literal->value)) return;
  const auto* integer = std::get_if<std::int64_t>(&literal->value);
  if (integer != nullptr && *integer >= 0) return;
  throw invalid_query(fmt::format("{} must be a non-negative integer", word));
}

}  // namespace zarn::engine::ir
