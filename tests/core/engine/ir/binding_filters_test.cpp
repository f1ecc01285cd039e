// Filters of one variable attached to node and relationship bindings, with
// label tests lifted into the node's labels.
#include "core/engine/ir/binding_filters.h"

#include <gtest/gtest.h>

#include "core/engine/ir/ir_debug.h"
#include "core/engine/ir/lower_where.h"
#include "core/engine/ir/scope.h"
#include "cypher_expr.h"

namespace zarn::engine::ir {
namespace {

using testing::where_expr;

// Slots are numbered separately for nodes and relationships, so n and r both have slot 0. A slot
// number means something only together with its kind.
const NameSlots kBindingNodes{{"n", 0}, {"m", 1}};
const NameSlots kBindingEdges{{"r", 0}};

// The condition lowered and resolved as the filter of its variables.
ResolvedWhereIR binding_filter(std::string_view cypher) {
  const VarClassifier classify = [](const std::string& name) {
    return var_kind_of(kBindingNodes, kBindingEdges, name);
  };
  // Resolution takes a single map, so the two are merged. The names do not overlap, and insert
  // would keep the node's entry if they did.
  NameSlots all = kBindingNodes;
  all.insert(kBindingEdges.begin(), kBindingEdges.end());
  return resolve_filter_strict(lower_where(where_expr(cypher), classify), all, {});
}

// Keeps the order of the labels, so the expected strings check the order too.
std::string binding_labels(const std::vector<std::string>& labels) {
  std::string text;
  for (const std::string& label : labels) text += (text.empty() ? "" : ",") + label;
  return text;
}

// "-" stands for a binding without a filter.
std::string binding_filter_text(const std::optional<ResolvedWhereIR>& filter) {
  return filter ? debug_text(*filter) : "-";
}

TEST(IrBindingFilters, NodeLabelTestsBecomeLabels) {
  const std::string x_is_1 = debug_text(binding_filter("n.x = 1"));
  struct Case {
    std::string_view cypher;
    std::string labels;
    std::string filter;
  };
  // Each binding starts with label C. In the first row A and B move into the labels and only n.x =
  // 1 stays behind. Under OR neither label is certain, so the whole condition stays a filter. n:C
  // is there already: it is not added twice, and nothing is left to filter. m:A tests another node
  // than slot 0 and stays in the filter.
  const Case cases[] = {
      {"n:A AND n:B AND n.x = 1", "A,B,C", x_is_1},
      {"n:A OR n:B", "C", debug_text(binding_filter("n:A OR n:B"))},
      {"n:C", "C", "-"},
      {"m:A AND n.x = 1", "C", debug_text(binding_filter("m:A AND n.x = 1"))},
  };
  for (const Case& c : cases) {
    // The bindings are changed in place, so each case needs fresh ones.
    std::vector<NodeBinding> nodes{NodeBinding{{"C"}, std::nullopt, 0}};
    std::vector<EdgeBinding> edges;
    // The first argument is the slot that gets the filter. The last is true for a node and false
    // for a relationship, and it decides which of the two vectors is changed.
    attach_binding_filter(0, binding_filter(c.cypher), nodes, edges, true);
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(binding_labels(nodes[0].labels), c.labels) << c.cypher;
    EXPECT_EQ(binding_filter_text(nodes[0].filter), c.filter) << c.cypher;
  }

  // A second filter is ANDed to the first; a node without a binding gets one.
  std::vector<NodeBinding> nodes{NodeBinding{{}, binding_filter("n.y = 2"), 0}};
  std::vector<EdgeBinding> edges;
  attach_binding_filter(0, binding_filter("n.x = 1"), nodes, edges, true);
  // The filter that was there comes first in the conjunction.
  EXPECT_EQ(binding_filter_text(nodes[0].filter),
            "And([" + debug_text(binding_filter("n.y = 2")) + ", " + x_is_1 + "])");
  attach_binding_filter(1, binding_filter("m:B AND m:A"), nodes, edges, true);
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[1].slot, 1);
  // The condition names B before A, but the labels come out sorted.
  EXPECT_EQ(binding_labels(nodes[1].labels), "A,B");
  EXPECT_FALSE(nodes[1].filter.has_value());
}

TEST(IrBindingFilters, OnlyTrueEqualityLabelTestsAreLifted) {
  // Built directly, so that operators and constants can be paired freely, such as a label test
  // compared with false.
  const auto label_test = [](PropOp op, bool value) {
    return ResolvedWhereIR(ResolvedWhereIR::Pred{
        ResolvedIRPredicate{ResolvedPredAccess::Label{0, "A"}, op, ResolvedPredAccess::Const{value}}});
  };
  EXPECT_EQ(pred_label_for_var(0, label_test(PropOp::Eq, true)), "A");
  EXPECT_EQ(pred_label_for_var(1, label_test(PropOp::Eq, true)), std::nullopt);
  // A label test equal to false, or not equal to true, holds for nodes that lack the label.
  // Lifting it would turn the condition into its opposite.
  EXPECT_EQ(pred_label_for_var(0, label_test(PropOp::Eq, false)), std::nullopt);
  EXPECT_EQ(pred_label_for_var(0, label_test(PropOp::Ne, true)), std::nullopt);
  const LabelSplit split = split_label_tests(0, label_test(PropOp::Ne, true));
  EXPECT_TRUE(split.labels.empty());
  // What is not lifted must come back whole, or the condition would be lost.
  EXPECT_EQ(split.rest, label_test(PropOp::Ne, true));
}

TEST(IrBindingFilters, RelationshipFilterWithoutBindingCreatesOne) {
  std::vector<NodeBinding> nodes;
  std::vector<EdgeBinding> edges{EdgeBinding{{"T"}, std::nullopt, 0, 0, 1, 0, IRDirection::Right}};
  // No binding has slot 3, so one is appended. It has no types and accepts either direction, which
  // leaves the filter as its only restriction.
  attach_binding_filter(3, binding_filter("r.w > 1"), nodes, edges, false);
  ASSERT_EQ(edges.size(), 2u);
  EXPECT_EQ(edges[1].slot, 3);
  EXPECT_TRUE(edges[1].types.empty());
  EXPECT_EQ(edges[1].direction, IRDirection::Any);
  EXPECT_EQ(binding_filter_text(edges[1].filter), debug_text(binding_filter("r.w > 1")));
  // Slot 0 has a binding without a filter, so the condition is stored as it is and not wrapped in
  // an And.
  attach_binding_filter(0, binding_filter("r.w > 1"), nodes, edges, false);
  EXPECT_EQ(binding_filter_text(edges[0].filter), debug_text(binding_filter("r.w > 1")));
}

TEST(IrBindingFilters, LabelAlternatives) {
  // The result lists labels of which a matching node must have at least one. Every branch of an OR
  // has to supply a label: n:A OR n.x = 1 also admits nodes without A, so it has no answer. In the
  // third row the left branch needs B and the right one both, which gives A and B once each. Tests
  // on m say nothing about slot 0, and NOT n:A names no label the node must have.
  const std::pair<std::string_view, std::optional<std::vector<std::string>>> cases[] = {
      {"n:A OR n:B", std::vector<std::string>{"A", "B"}},
      {"n:A AND n.x = 1", std::vector<std::string>{"A"}},
      {"(n:B AND n.x = 1) OR (n:A AND n:B)", std::vector<std::string>{"A", "B"}},
      {"n:A OR n.x = 1", std::nullopt},
      {"m:A OR m:B", std::nullopt},
      {"NOT n:A", std::nullopt},
  };
  for (const auto& [cypher, expected] : cases) {
    EXPECT_EQ(filter_label_alternatives(0, binding_filter(cypher)), expected) << cypher;
  }
}

}  // namespace
}  // namespace zarn::engine::ir
