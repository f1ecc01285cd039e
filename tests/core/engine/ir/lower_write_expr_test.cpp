// Write-context lowering of analysed expressions: with a scope that knows
// n, m (nodes) and r (a relationship), and with the empty scope.
#include "core/engine/ir/lower_write_expr.h"

#include <gtest/gtest.h>

#include "base/engine_error.h"

#include "core/engine/ir/ir_debug.h"
#include "cypher_expr.h"

namespace zarn::engine::ir::lower_write_expr_test {

using testing::cypher_expr;

// Checks how expressions are lowered for write clauses, and how the result depends on which names
// the WriteScope knows as nodes or relationships. The name sets here are put into scopes;
// lowered_in then parses a text, lowers it in a scope and returns a string for the tables to
// compare. The same text can so give a graph access in one scope and a plain row value in another:
// n.name is a Prop when n is known and a RowField in the empty scope.
const NameSet kNodes{"n", "m"};
const NameSet kEdges{"r"};
// Fills a set parameter that a test leaves unused, so that a name is shown to be found through one
// particular set.
const NameSet kNoNames{};

// Turns success and refusal into one string, so a table row can expect either. An exception other
// than EngineError passes through and fails the test.
std::string lowered_in(std::string_view text, const WriteScope& scope) {
  try {
    return debug_text(lower_write_expr(cypher_expr(text), scope));
  } catch (const EngineError& e) {
    // The kind check does not stop the function: on a wrong kind the test is marked as failed, and
    // the message is still returned and compared.
    EXPECT_EQ(e.kind(), ErrorKind::InvalidQuery) << text;
    return e.message();
  }
}

struct Case {
  std::string_view cypher;
  std::string_view expected;
};

// A function over a known variable becomes a graph access, and the wrong kind is refused: type(r)
// lowers, type(n) does not. A name outside the scope takes the general route, so properties(x)
// becomes a Call. A bare n stays a Var although the scope knows it, while n[s] and toString(n)
// carry a node reference.
TEST(LowerWriteExpr, GraphVariablesOfTheScope) {
  const WriteScope scope = WriteScope::over(kNoNames, kEdges, kNodes);  // nodes from the third set
  const Case cases[] = {
      {"n.name", R"(Graph(Prop { kind: Node, var: "n", key: "name" }))"},
      {"r['w']", R"(DynamicPropertyAccessExpr { value: Graph(EdgeId { var: "r" }), key: Const(StringV("w")) })"},
      {"id(n)", R"(Graph(NodeId { var: "n" }))"},
      {"id(r)", R"(Graph(EdgeId { var: "r" }))"},
      {"type(r)", R"(Graph(EdgeType { var: "r" }))"},
      {"type(n)", "type() expects a relationship variable"},
      {"labels(r)", "labels() expects a node variable"},
      {"n[s]", R"(DynamicPropertyAccessExpr { value: Graph(NodeId { var: "n" }), key: Var("s") })"},
      {"toString(n)", R"(ToString(RuntimeNodeRef("n")))"},
      {"keys(r)", R"(Graph(Keys { kind: Edge, var: "r" }))"},
      {"properties(m)", R"(Graph(Properties { kind: Node, var: "m" }))"},
      {"properties(x)", R"(Call { function: properties, args: [Var("x")] })"},
      {"n", R"(Var("n"))"},
      {"n:Person", R"(Unsupported expression in SET: n:Person)"},
  };
  for (const auto& c : cases) EXPECT_EQ(lowered_in(c.cypher, scope), c.expected) << c.cypher;
}

TEST(LowerWriteExpr, EmptyScopeKnowsNoGraphVariable) {
  const WriteScope scope = WriteScope::empty();
  const Case cases[] = {
      {"n.name", R"(RowField { alias: "n", field: "name" })"},
      {"id(n)", R"(Call { function: id, args: [Var("n")] })"},
      {"id(1)", "id() arg must be a variable"},
      {"type(r)", R"(Type(Var("r")))"},
      {"labels(n)", R"(Labels(Var("n")))"},
      {"n['k']", R"(ListAccess(Var("n"), Const(StringV("k"))))"},
      {"x.a.b", R"(DynamicPropertyAccess { value: RowField { alias: "x", field: "a" }, key: "b" })"},
  };
  for (const auto& c : cases) EXPECT_EQ(lowered_in(c.cypher, scope), c.expected) << c.cypher;
}

// Some forms are rewritten into others: -x becomes 0 - x, NOT a becomes a XOR true, coalesce(a, b,
// c) nests to the right as IfNull(a, IfNull(b, c)), and range(1, 10) gets step 1. COALESCE and
// TOINTEGER show that letter case does not matter for them. A comprehension's own variable y is
// read through the field __value, unlike its source l, which is a plain Var.
TEST(LowerWriteExpr, OperatorsAndFunctionTable) {
  // Here the nodes are in the first set and the third is empty, the other way round from the graph
  // variable test; date(n.d) shows that n is still found as a node.
  const WriteScope scope = WriteScope::over(kNodes, kEdges, kNoNames);
  const Case cases[] = {
      {"1 + 2", "Binary(Add, Const(IntV(1)), Const(IntV(2)))"},
      {"-x", R"(Binary(Sub, Const(IntV(0)), Var("x")))"},
      {"NOT a", R"(Binary(Xor, Var("a"), Const(BoolV(true))))"},
      {"coalesce(a, b, c)", R"(IfNull(Var("a"), IfNull(Var("b"), Var("c"))))"},
      {"ifnull(x)", R"(Var("x"))"},
      {"COALESCE()", "coalesce() expects at least 1 argument"},
      {"TOINTEGER(x)", R"(ToInteger(Var("x")))"},
      {"range(1, 10)", "Range(Const(IntV(1)), Const(IntV(10)), Const(IntV(1)))"},
      {"range(1)", "range() expects 2 or 3 args, got 1"},
      {"properties(null)", "Const(NullV)"},
      {"properties({a: 1})", R"(Map([("a", Const(IntV(1)))]))"},
      {"properties(1)", "properties() expects a graph variable, map, or null, got 1"},
      {"[y IN l WHERE y > 1]", R"(ListComprehension { iterator_alias: "y", source: Var("l"), condition: Some(Binary(Gt, RowField { alias: "y", field: "__value" }, Const(IntV(1)))), transform: None })"},
      {"toUpper(s)", R"(Call { function: toUpper, args: [Var("s")] })"},
      {"replace(s, 'a')", "replace() expects exactly 3 arguments, got 2"},
      {"nosuch(s)", "Unsupported function in SET expression: nosuch"},
      {"count(x)", "Unsupported function in SET expression: count"},
      {"startNode(r).name",
       R"(DynamicPropertyAccess { value: Call { function: startNode, args: [Graph(StartNodeId { var: "r" })] }, key: "name" })"},
      {"count(DISTINCT x)", R"(Unsupported expression in SET: count(DISTINCT x))"},
      {"$p", "Unsupported expression in SET: $p"},
      // Temporal calls as in every expression lowering: constants fold.
      {"date('2020-01-01')", "PropertyConst(Date(DateValue { year: 2020, month: 1, day: 1 }))"},
      {"date(n.d)", R"(TemporalConstructor(IRTemporalConstructorT { kind: Date, args: Single(Graph(Prop { kind: Node, var: "n", key: "d" })) }))"},
  };
  for (const auto& c : cases) EXPECT_EQ(lowered_in(c.cypher, scope), c.expected) << c.cypher;
}

// coalesce() lowers its arguments from the last to the first, so the last
// failing argument is the one reported.
TEST(LowerWriteExpr, CoalesceReportsTheLastFailingArgument) {
  // Both arguments fail, and $p alone would give "Unsupported expression in SET: $p". Getting the
  // nosuch message instead is what proves the order.
  EXPECT_EQ(lowered_in("coalesce($p, nosuch(s))", WriteScope::empty()),
            "Unsupported function in SET expression: nosuch");
}

TEST(LowerWriteExpr, MergeScopeNamesComeFirst) {
  const std::optional<std::string> edge = "e", node = "a", other = std::nullopt;
  // The sets stand in another order than in over(): relationships come first here and nodes
  // second.
  const WriteScope scope = WriteScope::over_merge(edge, node, other, kEdges, kNodes, kNoNames);
  // None of the three sets holds a, so it is known as a node through the single name passed ahead
  // of them.
  EXPECT_EQ(lowered_in("a.k", scope), R"(Graph(Prop { kind: Node, var: "a", key: "k" }))");
  EXPECT_EQ(lowered_in("type(r)", scope), R"(Graph(EdgeType { var: "r" }))");
  EXPECT_EQ(lowered_in("b.k", scope), R"(RowField { alias: "b", field: "k" })");
}

}  // namespace zarn::engine::ir::lower_write_expr_test
