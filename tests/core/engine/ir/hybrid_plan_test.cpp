/*
 * Checks which variables one query block passes to the next. hand_over_scope takes the incoming
 * scope and the finished plan: after a WITH the projected items alone make up the new scope,
 * otherwise the plan's own names do. Slot lists are indexed by slot, with an empty string where a
 * slot has no name, and the name maps must agree with them.
 */
#include "core/engine/ir/hybrid_plan.h"

#include <gtest/gtest.h>

namespace zarn::engine::ir {
namespace {

ReturnItem scalar_var(const std::string& var, const std::string& alias) {
  return ReturnItem::Scalar{IRExpr::Var{var}, alias, AggPhase::PreAgg};
}

TEST(IrHandOverScope, WithItemsAreTheNextScope) {
  CarriedScope scope;
  // Sources follow the renamed value: r is projected as s, so s keeps "rows", while "gone" is not
  // projected and drops out.
  scope.bind_sources = {{"r", "rows"}, {"gone", "other"}};
  scope.path_vars = {{"old_path", 0}};
  HybridPlan plan;
  plan.node_names = {"a", "m"};
  Projection with;
  with.is_with = true;
  with.items = {ReturnItem::Node{1, "b"}, ReturnItem::Node{1, "c"}, ReturnItem::Edge{2, "e"},
                ReturnItem::Path{3, "p"}, scalar_var("r", "s"),
                ReturnItem::NodeProperty{0, "x", "__ob_0"}};
  plan.projection = std::move(with);

  // Two aliases of one node both stay: the second takes a slot of its own.
  const CarriedScope next = hand_over_scope(scope, plan);
  EXPECT_EQ(next.node_slots, (std::vector<std::string>{"", "b", "c"}));
  EXPECT_EQ(next.edge_slots, (std::vector<std::string>{"", "", "e"}));
  EXPECT_EQ(next.node_slot_map, (NameSlots{{"b", 1}, {"c", 2}}));
  EXPECT_EQ(next.edge_slot_map, (NameSlots{{"e", 2}}));
  EXPECT_EQ(next.path_vars, (NameSlots{{"p", 3}}));
  // The NodeProperty item __ob_0 is not handed on as a value.
  EXPECT_EQ(next.value_vars, (std::vector<std::string>{"b", "c", "e", "p", "s"}));
  EXPECT_EQ(next.bind_sources, (std::unordered_map<std::string, std::string>{{"s", "rows"}}));
}

TEST(IrHandOverScope, ReturnOrWriteBlockHandsOnItsOwnVariables) {
  CarriedScope scope;
  scope.node_slots = {"old"};
  scope.path_vars = {{"q", 0}};
  HybridPlan plan;
  plan.node_names = {"a", "", "b"};
  plan.edge_names = {"r"};
  plan.value_vars = {"x"};
  plan.path_map = {{"p", 0}};
  plan.bind_sources = {{"x", "rows"}};
  plan.projection = Projection{};  // a RETURN

  const CarriedScope next = hand_over_scope(scope, plan);
  EXPECT_EQ(next.node_slots, plan.node_names);
  EXPECT_EQ(next.node_slot_map, (NameSlots{{"a", 0}, {"b", 2}}));
  EXPECT_EQ(next.edge_slot_map, (NameSlots{{"r", 0}}));
  EXPECT_EQ(next.value_vars, plan.value_vars);
  EXPECT_EQ(next.bind_sources, plan.bind_sources);
  // Paths come from the incoming scope here: q stays, and p from the plan's path_map is not added.
  EXPECT_EQ(next.path_vars, scope.path_vars);
}

}  // namespace
}  // namespace zarn::engine::ir
