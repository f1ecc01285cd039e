/*
 * Works out which node ids a filter leaves open for one node variable and renders them as a SQL
 * test. The filter tree is walked through its And nodes, and each id test found narrows one shared
 * list. An absent list means no limit, while an empty one means that no node fits, and the two
 * must not be confused.
 */
#include "core/backends/default/staged/stage3/node_id_constraints.h"

#include <algorithm>

namespace zarn::staged {

namespace node_id_constraints_detail {

using engine::ir::PropOp;
using engine::ir::ResolvedPredAccess;
using engine::ir::ResolvedWhereIR;

// Matches only a bare id() of this very slot; an id() of another variable or one nested in a
// larger expression does not count.
bool is_node_id(const ResolvedPredAccess& access, engine::ir::Slot slot) {
  const auto* expr = std::get_if<ResolvedPredAccess::Expr>(&access.node);
  const auto* graph = expr != nullptr ? expr->expr->get_if<engine::ir::ResolvedIRExpr::Graph>() : nullptr;
  const auto* id = graph != nullptr ? std::get_if<engine::ir::ResolvedGraphSelector::NodeId>(&graph->selector.node)
                                    : nullptr;
  return id != nullptr && id->var == slot;
}

const ql::PrimV* constant_of(const std::optional<ResolvedPredAccess>& access) {
  const auto* constant = access ? std::get_if<ResolvedPredAccess::Const>(&access->node) : nullptr;
  return constant != nullptr ? &constant->value : nullptr;
}

// The ids one predicate admits: id(v) = an integer, an integer = id(v), or
// id(v) IN a list of integers.
std::optional<std::vector<std::int64_t>> predicate_ids(const engine::ir::ResolvedIRPredicate& pred,
                                                       engine::ir::Slot slot) {
  if (pred.op == PropOp::Eq) {
    const ql::PrimV* value = nullptr;
    if (is_node_id(pred.lhs, slot)) {
      value = constant_of(pred.rhs);
    } else if (pred.rhs && is_node_id(*pred.rhs, slot)) {
      value = constant_of(pred.lhs);
    }
    // A constant of another kind gives no constraint rather than an empty one, which would rule
    // out every node.
    const auto* id = value != nullptr ? std::get_if<std::int64_t>(value) : nullptr;
    if (id != nullptr) return std::vector<std::int64_t>{*id};
    return std::nullopt;
  }
  if (pred.op == PropOp::In && is_node_id(pred.lhs, slot)) {
    const ql::PrimV* value = constant_of(pred.rhs);
    // An empty list is a valid result here and admits no node.
    if (const auto* list = value != nullptr ? std::get_if<std::vector<std::int64_t>>(value) : nullptr) return *list;
  }
  return std::nullopt;
}

// With ids [3, 1, 2] and more [2, 3] the outcome is [3, 2]. The first constraint is taken over as
// it is, duplicates included.
void merge_id_constraint(std::optional<std::vector<std::int64_t>>& ids, std::vector<std::int64_t> more) {
  if (!ids) {
    ids = std::move(more);
    return;
  }
  std::erase_if(*ids, [&more](std::int64_t id) { return std::find(more.begin(), more.end(), id) == more.end(); });
}

}  // namespace node_id_constraints_detail

void add_node_id_constraint(const engine::ir::ResolvedWhereIR& filter, engine::ir::Slot slot,
                            std::optional<std::vector<std::int64_t>>& ids) {
  using namespace node_id_constraints_detail;
  if (const auto* all = filter.get_if<ResolvedWhereIR::And>()) {
    // Children share the same list, so id(n) IN [1, 2, 3] AND id(n) = 2 ends as [2].
    for (const auto& child : all->value) add_node_id_constraint(*child, slot, ids);
    return;
  }
  if (const auto* pred = filter.get_if<ResolvedWhereIR::Pred>()) {
    if (auto found = predicate_ids(pred->value, slot)) merge_id_constraint(ids, std::move(*found));
  }
}

// The column text goes in unquoted, so callers pass a ready reference such as n.id. The "0" for an
// empty list is false for each row; leaving the test out would admit every node instead.
std::string id_constraint_predicate_sql(const std::vector<std::int64_t>& ids, std::string_view column) {
  if (ids.empty()) return "0";
  if (ids.size() == 1) return std::string(column) + " = " + std::to_string(ids.front());
  std::string list;
  for (const std::int64_t id : ids) list += (list.empty() ? "" : ", ") + std::to_string(id);
  return std::string(column) + " IN (" + list + ")";
}

}  // namespace zarn::staged
