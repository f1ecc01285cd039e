// Renumbering node slots inside one component.
#include "core/engine/ir/component_reindex.h"

#include <gtest/gtest.h>

#include "core/engine/ir/ir_debug.h"

namespace zarn::engine::ir {
namespace {

using W = ResolvedWhereIR;

// Compares property x of a slot with label L of the same slot. The kind applies to the left side
// only, as the Label access carries none.
W prop_pred(VarKind kind, Slot var) {
  return W::Pred{ResolvedIRPredicate{ResolvedPredAccess::Prop{kind, var, "x"}, PropOp::Eq,
                                     ResolvedPredAccess(ResolvedPredAccess::Label{var, "L"})}};
}
// The first member stays empty, so two subqueries built here can differ only in their
// correlations.
W subquery(std::vector<ResolvedIRPatternCorrelation> correlations) {
  return W::ExistsSubquery{ResolvedIRExistsSubquery{{}, std::move(correlations)}};
}

TEST(ComponentReindex, RewritesNodeSlotsOnly) {
  std::vector<Box<W>> children;
  // Slot number 3 is used for a node and for an edge on purpose: only the kind tells them apart,
  // so a rewrite that went by number alone would fail here.
  children.emplace_back(prop_pred(VarKind::Node, 3));
  children.emplace_back(prop_pred(VarKind::Edge, 3));
  children.emplace_back(subquery({{"a", VarKind::Node, 3}, {"b", VarKind::Edge, 3}}));
  W filter = W::Not{Box<W>(W::And{std::move(children)})};
  reindex_filter_node_vars(filter, ReindexMap{{3, 0}});

  std::vector<Box<W>> expected;
  // Written out because prop_pred would put one slot on both sides: the property access moves from
  // 3 to 0 while the Label access keeps 3.
  expected.emplace_back(W::Pred{ResolvedIRPredicate{ResolvedPredAccess::Prop{VarKind::Node, 0, "x"}, PropOp::Eq,
                                                     ResolvedPredAccess(ResolvedPredAccess::Label{3, "L"})}});
  expected.emplace_back(prop_pred(VarKind::Edge, 3));  // relationship slot 3 is not node 3
  expected.emplace_back(subquery({{"a", VarKind::Node, 0}, {"b", VarKind::Edge, 3}}));
  EXPECT_EQ(filter, W(W::Not{Box<W>(W::And{std::move(expected)})})) << debug_text(filter);
}

TEST(ComponentReindex, LinksAndLookups) {
  NodeAdjacency adjacency;
  add_link_both_ways(adjacency, 0, 1);
  // Parallel links are kept, not merged: the second call leaves a second entry on each side.
  add_link_both_ways(adjacency, 0, 1);
  EXPECT_EQ(adjacency[0], (std::vector<Slot>{1, 1}));
  EXPECT_EQ(adjacency[1], (std::vector<Slot>{0, 0}));
  EXPECT_EQ(reindex_lookup({{5, 2}}, 5), 2);
  try {
    reindex_lookup({{5, 2}}, 4);
    // Reached only if the lookup returns, so a missing exception fails the test.
    ADD_FAILURE();
  } catch (const EngineError& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Internal);
    EXPECT_EQ(e.message(), "node var missing in reindex map (component must contain all node vars)");
  }
}

}  // namespace
}  // namespace zarn::engine::ir
