// Scalar expressions inside WHERE: what they lower to, which graph variables
// they read, and what has no WHERE lowering.
#include "core/engine/ir/lower_where_expr.h"

#include <gtest/gtest.h>

#include "base/engine_error.h"
#include "core/engine/ir/ir_debug.h"
#include "cypher_expr.h"

namespace zarn::engine::ir {
namespace {

using testing::cypher_expr;

// Tells the lowering which names are nodes or relationships. All others, such as x, s, l and p,
// have no kind, so the tests also show what happens to a name whose kind is unknown.
std::optional<VarKind> where_expr_kinds(const std::string& name) {
  if (name == "n" || name == "m") return VarKind::Node;
  if (name == "r") return VarKind::Edge;
  return std::nullopt;
}

// "expr | vars" or "-" when there is no WHERE lowering.
std::string where_expr_text(std::string_view cypher) {
  const auto lowered = lower_where_expr(cypher_expr(cypher), where_expr_kinds);
  // An empty result is not a failure: it says that the expression has no WHERE lowering. Errors
  // are thrown and pass through to the caller.
  if (!lowered) return "-";
  std::string vars;
  // The names are joined in the order the container gives them, which need not be the order of
  // reading: type(r) = m.t lists m before r.
  for (const std::string& var : lowered->vars) vars += (vars.empty() ? "" : ",") + var;
  // The separator is printed even with no variables, so the expected texts for such expressions
  // end in "| " with a trailing space.
  return debug_text(lowered->expr) + " | " + vars;
}

struct WhereExprCase {
  std::string_view cypher;
  std::string_view expected;
};

// Checks the variable list along with the tree, as a wrong list would not show in the expression
// text alone.
TEST(IrLowerWhereExpr, LowersScalarsWithTheGraphVariablesTheyRead) {
  // Plain values such as x and s are never listed, nor is the y that a comprehension binds itself.
  // p has no known kind, yet nodes(p) and length(p) read it as a path and list it. 1 + 2 is folded
  // to 3, -x.k is written as 0 - x.k, and coalesce with three arguments becomes two nested IfNull.
  const WhereExprCase cases[] = {
      {"1 + 2", "Const(IntV(3)) | "},
      {"n.x + 1", "Binary(Add, Graph(Prop { kind: Node, var: \"n\", key: \"x\" }), Const(IntV(1))) | n"},
      {"-x.k", "Binary(Sub, Const(IntV(0)), RowField { alias: \"x\", field: \"k\" }) | "},
      {"NOT r.flag", "Binary(Xor, Graph(Prop { kind: Edge, var: \"r\", key: \"flag\" }), Const(BoolV(true))) | r"},
      {"coalesce(n.a, x, 0)",
       "IfNull(Graph(Prop { kind: Node, var: \"n\", key: \"a\" }), IfNull(Var(\"x\"), Const(IntV(0)))) | n"},
      {"ROUND(n.x, 2)",
       "Round { value: Graph(Prop { kind: Node, var: \"n\", key: \"x\" }), precision: Some(Const(IntV(2))) } | n"},
      {"keys(x)", "Keys(Var(\"x\")) | "},
      // A value variable may hold a node or relationship.
      {"id(x)", "Call { function: id, args: [Var(\"x\")] } | "},
      {"keys(n)", "Graph(Keys { kind: Node, var: \"n\" }) | n"},
      {"nodes(p)", "Graph(PathNodes { var: \"p\" }) | p"},
      {"nodes(n)", "PathNodes(RuntimeNodeRef(\"n\")) | n"},
      {"[n, r]", "List([RuntimeNodeRef(\"n\"), RuntimeEdgeRef(\"r\")]) | n,r"},
      {"length(p)", "Graph(PathLength { var: \"p\" }) | p"},
      {"type(r) = m.t",
       "Binary(Eq, Graph(EdgeType { var: \"r\" }), Graph(Prop { kind: Node, var: \"m\", key: \"t\" })) | m,r"},
      {"toString(n)", "ToString(RuntimeNodeRef(\"n\")) | n"},
      // The value functions every context shares.
      {"toUpper(s)", "Call { function: toUpper, args: [Var(\"s\")] } | "},
      {"toIntegerOrNull(n)", "Call { function: toIntegerOrNull, args: [RuntimeNodeRef(\"n\")] } | n"},
      {"length('abc')", "Call { function: length, args: [Const(StringV(\"abc\"))] } | "},
      // The node at an end is a node value; a property of it is read at that end.
      {"startNode(r)", "Call { function: startNode, args: [Graph(StartNodeId { var: \"r\" })] } | r"},
      {"endNode(r).k", "Graph(EndNodeProp { var: \"r\", key: \"k\" }) | r"},
      {"split(s, ',')", "Split(Var(\"s\"), Const(StringV(\",\"))) | "},
      {"rand()", "Rand | "},
      {"n[x]", "DynamicPropertyAccessExpr { value: Graph(NodeId { var: \"n\" }), key: Var(\"x\") } | n"},
      {"l[0]", "ListAccess(Var(\"l\"), Const(IntV(0))) | "},
      {"[y IN n.list WHERE y > 1 | y * 2]",
       "ListComprehension { iterator_alias: \"y\", source: Graph(Prop { kind: Node, var: \"n\", key: \"list\" }), "
       "condition: Some(Binary(Gt, RowField { alias: \"y\", field: \"__value\" }, Const(IntV(1)))), "
       "transform: Some(Binary(Mul, RowField { alias: \"y\", field: \"__value\" }, Const(IntV(2)))) } | n"},
  };
  for (const WhereExprCase& c : cases) EXPECT_EQ(where_expr_text(c.cypher), c.expected) << c.cypher;
}

// One part without a lowering takes the whole expression with it: n.x could be lowered alone, but
// n.x + nosuch(s) gives nothing, and neither does a CASE with nosuch(s) in one arm.
TEST(IrLowerWhereExpr, NothingForWhatWhereDoesNotLower) {
  // type(n), labels(r) and startNode(n) are known functions given the wrong kind of graph
  // variable; here that yields an empty result and not an error.
  const std::string_view cases[] = {
      "nosuch(s)", "type(n)", "labels(r)", "id(1)", "startNode(n)", "count(DISTINCT x)",
      "CASE WHEN a = 1 THEN nosuch(s) ELSE 2 END", "$param + 1", "n.x + nosuch(s)",
  };
  for (std::string_view cypher : cases) EXPECT_EQ(where_expr_text(cypher), "-") << cypher;
}

// Unlike an unknown function, a known value function with the wrong number of arguments throws, so
// the mistake is reported instead of being answered with an empty result.
TEST(IrLowerWhereExpr, ValueFunctionsWithAWrongArgumentCountFail) {
  // round takes a value and an optional precision, so the third argument is one too many; atan2
  // below has one too few.
  EXPECT_THROW(where_expr_text("round(n.x, 2, 3)"), zarn::EngineError);
  EXPECT_THROW(where_expr_text("atan2(n.x)"), zarn::EngineError);
}

}  // namespace
}  // namespace zarn::engine::ir
