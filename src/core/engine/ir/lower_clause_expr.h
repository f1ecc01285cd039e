#pragma once
// The two expression lowerings of write clauses, narrower than the general
// one (lower_expr.h):
// - lower_expr_hybrid: the scalar value of a SET item, into symbolic IR, a
//   policy of the expression walk (expr_walk.h). A bare node or
//   relationship variable is refused (SET n.x = m), its id or properties
//   are not; messages speak of SET.
// - lower_simple_expr: a property value of a CREATE or MERGE pattern that is
//   no constant, into resolved IR over the block's row, another policy of
//   the walk. A bare graph variable stands for its id; only literals,
//   arithmetic, lists, properties, the value functions and temporal calls
//   are taken.
//
// Failures are EngineError InvalidQuery; the first one ends the lowering.
// Trees nested deeper than kMaxIrDepth are refused.

#include <optional>
#include <string>
#include <utility>

#include "core/engine/ir/ir_expr.h"
#include "core/engine/ir/var_classification.h"
#include "ql/ast/syntax_tree.h"

namespace zarn::engine::ir {

// The names a SET value may use: graph variables (by kind) and row
// variables (bound to values of the block's rows).
struct HybridScope {
  const VarScopes& graph_vars;
  const VarScopes::Membership& is_row_var;
};

IRExpr lower_expr_hybrid(const ql::Expression& expr, const HybridScope& scope);

ResolvedIRExpr lower_simple_expr(const ql::Expression& expr, const NameSlots& row_slots,
                                 const NameSlots& node_slots, const NameSlots& edge_slots);

// Node and its slot when the node map holds the name, else relationship and
// its slot when the relationship map does, else nothing.
std::optional<std::pair<VarKind, Slot>> slot_var_kind(const std::string& name, const NameSlots& node_slots,
                                                      const NameSlots& edge_slots);

}  // namespace zarn::engine::ir
