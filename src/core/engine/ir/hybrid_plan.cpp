#include "core/engine/ir/hybrid_plan.h"

#include <algorithm>

#include "core/engine/ir/internal_names.h"

namespace zarn::engine::ir {

namespace {

// Names the entry for `slot`, growing the list as needed. A second alias of
// the same element (WITH n AS a, n AS b) is a variable of its own in the next
// block: it is remembered in `renamed` and gets a slot after all the others.
void name_carried_slot(std::vector<std::string>& slots, Slot slot, const std::string& alias,
                       std::vector<std::string>& renamed) {
  if (slot < 0) return;
  const auto index = static_cast<std::size_t>(slot);
  grow_name_list(slots, index);
  if (slots[index].empty()) {
    slots[index] = alias;
  } else if (slots[index] != alias) {
    renamed.push_back(alias);
  }
}

void append_carried_names(std::vector<std::string>& slots, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    if (std::find(slots.begin(), slots.end(), name) == slots.end()) slots.push_back(name);
  }
}

// The row source the WITH item's column keeps: the one of its alias, else
// the one of the bare variable it renames.
const std::string* carried_row_source(const CarriedScope& scope, const ReturnItem& item) {
  const std::string& alias = projection_alias(item);
  if (auto found = scope.bind_sources.find(alias); found != scope.bind_sources.end()) {
    return &found->second;
  }
  const auto* scalar = std::get_if<ReturnItem::Scalar>(&item.node);
  if (scalar == nullptr) return nullptr;
  const auto* var = scalar->expr.get_if<IRExpr::Var>();
  if (var == nullptr) return nullptr;
  auto found = scope.bind_sources.find(var->var);
  return found == scope.bind_sources.end() ? nullptr : &found->second;
}

CarriedScope scope_of_with(const CarriedScope& scope, const Projection& with) {
  CarriedScope next;
  std::vector<std::string> renamed_nodes;
  std::vector<std::string> renamed_edges;
  for (const ReturnItem& item : with.items) {
    if (const auto* node = std::get_if<ReturnItem::Node>(&item.node)) {
      name_carried_slot(next.node_slots, node->var, node->alias, renamed_nodes);
    } else if (const auto* edge = std::get_if<ReturnItem::Edge>(&item.node)) {
      name_carried_slot(next.edge_slots, edge->var, edge->alias, renamed_edges);
    } else if (const auto* path = std::get_if<ReturnItem::Path>(&item.node)) {
      next.path_vars[path->alias] = path->var;
    }
    const std::string& alias = projection_alias(item);
    if (!alias.starts_with("__ob_")) next.value_vars.push_back(alias);
  }
  for (const ReturnItem& item : with.items) {
    const std::string& alias = projection_alias(item);
    const bool kept = std::find(next.value_vars.begin(), next.value_vars.end(), alias) !=
                      next.value_vars.end();
    if (!kept) continue;
    if (const std::string* source = carried_row_source(scope, item)) {
      next.bind_sources[alias] = *source;
    }
  }
  append_carried_names(next.node_slots, renamed_nodes);
  append_carried_names(next.edge_slots, renamed_edges);
  next.node_slot_map = index_named_vars(next.node_slots);
  next.edge_slot_map = index_named_vars(next.edge_slots);
  return next;
}

}  // namespace

CarriedScope hand_over_scope(const CarriedScope& scope, const HybridPlan& plan) {
  if (plan.projection && plan.projection->is_with) return scope_of_with(scope, *plan.projection);
  return block_scope(scope, plan);
}

CarriedScope block_scope(const CarriedScope& scope, const HybridPlan& plan) {
  CarriedScope next;
  next.node_slots = plan.node_names;
  next.edge_slots = plan.edge_names;
  next.value_vars = plan.value_vars;
  next.node_slot_map = index_named_vars(next.node_slots);
  next.edge_slot_map = index_named_vars(next.edge_slots);
  next.bind_sources = plan.bind_sources;
  next.path_vars = scope.path_vars;
  return next;
}

}  // namespace zarn::engine::ir
