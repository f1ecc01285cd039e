/*
 * Checks that an IR expression reads no variable outside a given list. The public function copies
 * the list and starts a depth count, and a recursive walk carries both along. List comprehensions
 * extend the list for the time their inner parts are checked.
 */
#include "core/engine/ir/expr_var_use.h"

#include <algorithm>
#include <cstddef>

#include "core/engine/ir/ir_depth.h"
#include "core/engine/ir/ir_walk.h"

namespace zarn::engine::ir {

namespace expr_var_use {

// `allowed` grows by one name per enclosing comprehension and shrinks back.
bool uses_only(const IRExpr& expr, std::vector<std::string>& allowed, std::size_t& depth) {
  DepthGuard guard(depth, ErrorKind::InvalidQuery);
  const auto is_allowed = [&allowed](const std::string& name) {
    return std::find(allowed.begin(), allowed.end(), name) != allowed.end();
  };
  switch (expr.kind()) {
    case IRExprKind::Const:
    case IRExprKind::PropertyConst:
    case IRExprKind::RuntimeNan:
    case IRExprKind::Rand: return true;
    case IRExprKind::Graph:
    case IRExprKind::RuntimeNodeRef:
    case IRExprKind::RuntimeEdgeRef:
    case IRExprKind::RuntimePathRef:
    // These fail even when their variable's name is in the list, because the list covers row
    // values and not graph variables.
    case IRExprKind::PatternCount: return false;
    case IRExprKind::Var: return is_allowed(expr.get_if<IRExpr::Var>()->var);
    case IRExprKind::RowField: return is_allowed(expr.get_if<IRExpr::RowField>()->alias);
    case IRExprKind::ListComprehension: {
      const auto& c = *expr.get_if<IRExpr::ListComprehension>();
      // The source is checked before the element name is added, since it cannot see that name.
      if (!uses_only(*c.source, allowed, depth)) return false;
      allowed.push_back(c.iterator_alias);
      // The result is kept in a variable so that pop_back runs whether or not the check succeeded.
      // If the name was already allowed, it is listed twice and the pop removes just this copy.
      const bool inner = (!c.condition || uses_only(**c.condition, allowed, depth)) &&
                         (!c.transform || uses_only(**c.transform, allowed, depth));
      allowed.pop_back();
      return inner;
    }
    default: {
      // An expression without children passes. After the first failing child, the && skips the
      // walk into the remaining ones.
      bool all = true;
      for_each_child(expr, [&](const IRExpr& child) { all = all && uses_only(child, allowed, depth); });
      return all;
    }
  }
}

}  // namespace expr_var_use

bool expr_uses_only_vars(const IRExpr& expr, const std::vector<std::string>& allowed) {
  std::vector<std::string> names = allowed;
  std::size_t depth = 0;
  return expr_var_use::uses_only(expr, names, depth);
}

}  // namespace zarn::engine::ir
