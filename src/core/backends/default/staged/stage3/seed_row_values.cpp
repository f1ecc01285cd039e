/*
 * Settles by a recursive walk whether one seed row is enough to compute an expression. The public
 * function starts the walk at depth 0. A leaf that names data is checked against the scope's
 * columns, and other nodes pass when their value cannot vary and their children pass. One failing
 * node makes the whole expression fail.
 */
#include "core/backends/default/staged/stage3/seed_row_values.h"

#include "base/engine_error.h"
#include "core/engine/ir/ir_depth.h"
#include "core/engine/ir/ir_walk.h"

namespace zarn::staged {

namespace seed_row_values_detail {

using engine::ir::IRExprKind;
using engine::ir::ResolvedIRExpr;

// A slot outside the name list is not carried. Neither is one with an empty name, which would
// otherwise look up the suffix alone, such as "__id".
bool carries(const BindsRowScope& scope, const std::vector<std::string>& names, engine::ir::Slot slot,
             const std::string& suffix) {
  if (slot < 0 || static_cast<std::size_t>(slot) >= names.size()) return false;
  const std::string& name = names[static_cast<std::size_t>(slot)];
  return !name.empty() && scope.columns.contains(name + suffix);
}

bool varies(const ResolvedIRExpr& e) {
  if (const auto* call = e.get_if<ResolvedIRExpr::Call>()) {
    return call->function == engine::ir::ScalarFunction::RandomUuid;
  }
  if (const auto* temporal = e.get_if<ResolvedIRExpr::TemporalConstructor>()) {
    using Current = engine::ir::IRTemporalArgsT<engine::ir::ResolvedVar>::Current;
    const auto* current = std::get_if<Current>(&temporal->constructor.args.node);
    return current != nullptr && current->clock == engine::ir::TemporalClock::Realtime;
  }
  return false;
}

bool reads_only_seed_row(const BindsRowScope& scope, const ResolvedIRExpr& e, std::size_t depth) {
  engine::ir::DepthGuard guard(depth, ErrorKind::InvalidQuery);
  switch (e.kind()) {
    // A scalar named i counts as carried under the column "i" or "i__value".
    case IRExprKind::Var: {
      const engine::ir::Slot slot = e.get_if<ResolvedIRExpr::Var>()->var;
      return carries(scope, scope.scalar_names, slot, "") || carries(scope, scope.scalar_names, slot, "__value");
    }
    case IRExprKind::RowField:
      return scope.columns.contains(e.get_if<ResolvedIRExpr::RowField>()->alias + "__value");
    // Of the graph reads only a node's property passes, and it needs the node's id column: n.age
    // passes when the scope has "n__id".
    case IRExprKind::Graph: {
      const auto* prop = std::get_if<engine::ir::ResolvedGraphSelector::Prop>(
          &e.get_if<ResolvedIRExpr::Graph>()->selector.node);
      return prop != nullptr && prop->kind == engine::ir::VarKind::Node &&
             carries(scope, scope.node_names, prop->var, "__id");
    }
    case IRExprKind::RuntimeNodeRef:
    case IRExprKind::RuntimeEdgeRef:
    case IRExprKind::RuntimePathRef:
    case IRExprKind::PatternCount:
    case IRExprKind::ListComprehension:
    case IRExprKind::All:
    case IRExprKind::Any:
    case IRExprKind::Single:
    case IRExprKind::Rand:
      return false;
    default:
      if (varies(e)) return false;
      break;
  }
  // A node without children stays true. After the first child that fails, the && keeps the walk
  // out of the later ones.
  bool only = true;
  engine::ir::for_each_child(e, [&](const ResolvedIRExpr& child) {
    only = only && reads_only_seed_row(scope, child, depth);
  });
  return only;
}

}  // namespace seed_row_values_detail

bool reads_only_seed_row(const BindsRowScope& scope, const engine::ir::ResolvedIRExpr& expr) {
  return seed_row_values_detail::reads_only_seed_row(scope, expr, 0);
}

}  // namespace zarn::staged
