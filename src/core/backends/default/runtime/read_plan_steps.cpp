/*
 * Wraps the steps of a read in one deferred transaction and derives the column flags that go with
 * its SELECT.
 */
#include "core/backends/default/runtime/read_plan_steps.h"

#include <utility>

namespace zarn::runtime {

std::vector<std::uint8_t> projection_phases(const std::vector<engine::ir::ReturnItem>& items) {
  using Kind = engine::ir::ReturnItemKind;
  std::vector<std::uint8_t> phases;
  for (const engine::ir::ReturnItem& item : items) {
    // A hidden item adds no flag, so positions count visible items only: node, hidden item, scalar
    // gives two flags, node then plain.
    if (!engine::ir::is_visible_item(item)) continue;
    switch (item.kind()) {
      case Kind::Node: phases.push_back(engine::kColumnNode); break;
      case Kind::Edge: phases.push_back(engine::kColumnRelationship); break;
      case Kind::Path: phases.push_back(engine::kColumnPath); break;
      default: phases.push_back(engine::kColumnPlain); break;
    }
  }
  return phases;
}

engine::StatementPlan deferred_read_plan(std::vector<engine::Op> body) {
  engine::StatementPlan plan;
  // Two more slots than the body for the begin and commit steps; an empty body yields just those
  // two.
  plan.ops.reserve(body.size() + 2);
  plan.ops.emplace_back(engine::op::BeginDeferred{});
  for (engine::Op& op : body) plan.ops.push_back(std::move(op));
  plan.ops.emplace_back(engine::op::Commit{});
  return plan;
}

engine::StatementPlan single_select_plan(std::string sql, std::vector<std::uint8_t> column_flags) {
  std::vector<engine::Op> body;
  body.emplace_back(engine::op::YieldSelect{std::move(sql), std::move(column_flags)});
  return deferred_read_plan(std::move(body));
}

}  // namespace zarn::runtime
