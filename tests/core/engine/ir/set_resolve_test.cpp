// SET right-hand sides and targets resolved against a block's scopes.
#include "core/engine/ir/set_resolve.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/engine/ir/ir_debug.h"
#include "core/engine/ir/lower_write_expr.h"
#include "cypher_expr.h"

namespace zarn::engine::ir {
namespace {

using testing::cypher_expr;

// Slots are numbered per map, so n, r and a all hold slot 0. A bare number therefore says little,
// and the cases compare the whole debug text, where the kind or the node shape tells them apart.
const NameSlots kSetNodes{{"n", 0}, {"m", 1}};
const NameSlots kSetEdges{{"r", 0}};
const NameSlots kSetValues{{"a", 0}, {"b", 1}, {"l", 2}};

// Takes lowered IR directly, so a test can pass a selector whose written kind disagrees with the
// maps. The error kind is asserted here, which makes each case that expects a message also require
// InvalidQuery.
std::string set_resolved(const IRExpr& expr) {
  try {
    return debug_text(check_and_resolve_set_expr(expr, kSetNodes, kSetEdges, kSetValues));
  } catch (const EngineError& e) {
    EXPECT_EQ(e.kind(), ErrorKind::InvalidQuery);
    return e.message();
  }
}

// Lowering runs while the argument is evaluated, before the other overload enters its try block.
// An error thrown by lowering therefore escapes and fails the test, so a message matched in a
// table comes from the resolve step.
std::string set_resolved(std::string_view cypher) {
  const NameSlots none;
  return set_resolved(lower_write_expr(cypher_expr(cypher), WriteScope::over(kSetNodes, kSetEdges, none)));
}

TEST(IrSetResolve, ValuesFromTheScopes) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"a + 1", "Binary(Add, Var(0), Const(IntV(1)))"},
      {"n.k", "Graph(Prop { kind: Node, var: 0, key: \"k\" })"},
      {"r.k", "Graph(Prop { kind: Edge, var: 0, key: \"k\" })"},
      {"a.k", "RowField { alias: \"a\", field: \"k\" }"},
      {"nodes(l)", "PathNodes(Var(2))"},
      {"x + 1", "Unknown variable 'x' in expression"},
      {"nodes(p)", "Unknown path variable 'p' in nodes()"},
  };
  for (const auto& [cypher, expected] : cases) EXPECT_EQ(set_resolved(cypher), expected) << cypher;
}

TEST(IrSetResolve, KindComesFromTheScopeThatHoldsTheName) {
  const auto graph = [](GraphSelector selector) { return IRExpr(IRExpr::Graph{std::move(selector)}); };
  // Each selector is written with the wrong kind on purpose. m is written as an edge but resolves
  // to node slot 1, b is a value and becomes a row field, and r is written as a node but resolves
  // to edge slot 0.
  EXPECT_EQ(set_resolved(graph(GraphSelector::Prop{VarKind::Edge, "m", "k"})),
            "Graph(Prop { kind: Node, var: 1, key: \"k\" })");
  EXPECT_EQ(set_resolved(graph(GraphSelector::Prop{VarKind::Node, "b", "k"})),
            "RowField { alias: \"b\", field: \"k\" }");
  EXPECT_EQ(set_resolved(graph(GraphSelector::Keys{VarKind::Node, "r"})),
            "Graph(Keys { kind: Edge, var: 0 })");
}

TEST(IrSetResolve, RefusesWhatAStoredValueCannotHold) {
  // Wraps the operand as the right side of a + operand. Since a is a known value, a refusal shows
  // that the check reaches nested operands and not just the root.
  const auto binary_with = [](IRExpr operand) {
    return IRExpr(IRExpr::Binary{IRBinOp::Add, Box<IRExpr>(IRExpr(IRExpr::Var{"a"})),
                                 Box<IRExpr>(std::move(operand))});
  };
  constexpr std::string_view kRuntime = "Runtime refs cannot be used as SET expression RHS";
  EXPECT_EQ(set_resolved(binary_with(IRExpr::RuntimeNan{})), kRuntime);
  EXPECT_EQ(set_resolved(binary_with(IRExpr::RuntimeNodeRef{"n"})), kRuntime);
  EXPECT_EQ(set_resolved(binary_with(IRExpr::RuntimeEdgeRef{"r"})), kRuntime);
  // A value variable passes the check as a path and is refused here.
  EXPECT_EQ(set_resolved(IRExpr(IRExpr::Graph{GraphSelector::PathNodes{"l"}})),
            "Path graph expressions are not supported in SET expressions");
}

// A call that returns normally yields "no error", so a missing throw shows up as a text mismatch.
std::string set_target_error(const std::function<void()>& run) {
  try {
    run();
  } catch (const EngineError& e) {
    return e.message();
  }
  return "no error";
}

TEST(IrSetResolve, Targets) {
  // The edge map also holds n, at slot 4. Getting slot 0 with is_node set proves that the node map
  // wins.
  const NameSlots both{{"n", 4}};
  const SetTarget node = resolve_set_target("n", kSetNodes, both);
  EXPECT_EQ(node.slot, 0);
  EXPECT_TRUE(node.is_node);
  const SetTarget edge = resolve_set_target("r", kSetNodes, kSetEdges);
  EXPECT_EQ(edge.slot, 0);
  EXPECT_FALSE(edge.is_node);
  EXPECT_EQ(require_node_var("m", kSetNodes), 1);
  EXPECT_EQ(require_edge_var("r", kSetEdges), 0);
  // a is a value variable, but a SET target is looked up in the node and edge maps alone, so it
  // counts as unknown.
  EXPECT_EQ(set_target_error([] { resolve_set_target("a", kSetNodes, kSetEdges); }),
            "Unknown variable 'a' in SET");
  EXPECT_EQ(set_target_error([] { require_node_var("r", kSetNodes); }), "'r' is not a node variable");
  EXPECT_EQ(set_target_error([] { require_edge_var("n", kSetEdges); }),
            "'n' is not a relationship variable");
}

}  // namespace
}  // namespace zarn::engine::ir
