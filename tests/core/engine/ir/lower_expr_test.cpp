// Lowering of analysed expressions into symbolic IR, through the whole
// front end so that the trees are the ones lowering really meets.
#include "core/engine/ir/lower_expr.h"

#include <gtest/gtest.h>

#include "core/engine/ir/ir_debug.h"
#include "core/engine/ir/ir_depth.h"
#include "cypher_expr.h"

namespace zarn::engine::ir {
namespace {

using testing::cypher_expr;

// Names in these two sets lower to graph references. A name in neither, such as p or x in the
// tables, lowers to a plain Var without an error.
const NameSet kNodes{"n", "m"};
const NameSet kEdges{"r"};

// The lowered expression's debug text, or the failure's message.
std::string lowered(std::string_view text) {
  try {
    return debug_text(lower_expr(cypher_expr(text), VarScopes::over(kNodes, kEdges)));
  } catch (const EngineError& e) {
    // The message carries no prefix, so in the tables below an entry that is plain prose expects a
    // refusal and one in constructor form expects a lowered tree.
    return e.message();
  }
}

struct Case {
  std::string_view cypher;
  std::string_view expected;
};

TEST(LowerExpr, OperatorsVariablesAndLiterals) {
  // Some operators are rewritten into others: -x becomes 0 - x and NOT a becomes a XOR true. A
  // CASE without ELSE gets an explicit null branch, and test is filled only when CASE has an
  // operand of its own.
  const Case cases[] = {
      {"a = 1", R"(Binary(Eq, Var("a"), Const(IntV(1))))"},
      {"-x", R"(Binary(Sub, Const(IntV(0)), Var("x")))"},
      {"NOT a", R"(Binary(Xor, Var("a"), Const(BoolV(true))))"},
      {"a IS NULL", R"(IsNull(Var("a")))"},
      {"s STARTS WITH 'x'", R"(Binary(StartsWith, Var("s"), Const(StringV("x"))))"},
      {"n", R"(RuntimeNodeRef("n"))"},
      {"r", R"(RuntimeEdgeRef("r"))"},
      {"p", R"(Var("p"))"},
      {"{k: a, j: [1, b]}", R"(Map([("k", Var("a")), ("j", List([Const(IntV(1)), Var("b")]))]))"},
      {"CASE WHEN a THEN 1 END", R"(Case { test: None, arms: [(Var("a"), Const(IntV(1)))], else_: Const(NullV) })"},
      {"CASE a WHEN 1 THEN 2 ELSE 3 END", R"(Case { test: Some(Var("a")), arms: [(Const(IntV(1)), Const(IntV(2)))], else_: Const(IntV(3)) })"},
      {"$param", "Unsupported expression in WITH/RETURN projection or WHERE: $param"},
  };
  for (const auto& c : cases) EXPECT_EQ(lowered(c.cypher), c.expected) << c.cypher;
}

TEST(LowerExpr, PropertiesLabelsAndAccess) {
  // Labels fold from the left, so n:A:B:C is And(And(A, B), C). A property lowers by its base: a
  // node gives Prop, startNode(r) reads through the relationship, a plain variable gives RowField
  // and a nested field gives DynamicPropertyAccess. A computed key, as in n[a], goes through the
  // node's id. The literal [n][0] is resolved to n before its label is tested.
  const Case cases[] = {
      {"n:A:B:C", R"(Binary(And, Binary(And, Graph(HasLabel { var: "n", label: "A" }), Graph(HasLabel { var: "n", label: "B" })), Graph(HasLabel { var: "n", label: "C" })))"},
      {"r:A", "label predicate requires a node variable, got relationship 'r'"},
      // A value variable may hold a node: its labels are read when it runs.
      {"x:A", R"(Binary(In, Const(StringV("A")), Labels(Var("x"))))"},
      {"[n][0]:A", R"(Graph(HasLabel { var: "n", label: "A" }))"},
      {"n.name", R"(Graph(Prop { kind: Node, var: "n", key: "name" }))"},
      {"x.name", R"(RowField { alias: "x", field: "name" })"},
      {"startNode(r).name", R"(Graph(StartNodeProp { var: "r", key: "name" }))"},
      {"endNode(r).name", R"(Graph(EndNodeProp { var: "r", key: "name" }))"},
      // A map key named "value" is data, not the element placeholder.
      {"x.value.y", R"(DynamicPropertyAccess { value: RowField { alias: "x", field: "value" }, key: "y" })"},
      {"n[a]", R"(DynamicPropertyAccessExpr { value: Graph(NodeId { var: "n" }), key: Var("a") })"},
      {"l[0]", R"(ListAccess(Var("l"), Const(IntV(0))))"},
      {"l[1..]", R"(ListSlice { list: Var("l"), start: Some(Const(IntV(1))), end: None })"},
  };
  for (const auto& c : cases) EXPECT_EQ(lowered(c.cypher), c.expected) << c.cypher;
}

TEST(LowerExpr, Comprehensions) {
  // The arrow form over keys() collapses into a single KeyValueStrings read, for a node or a
  // relationship. With ': ' as the separator it stays a general comprehension, where the iterator
  // is read as a RowField with the field __value, in the condition and the transform alike.
  const Case cases[] = {
      {"[k IN keys(n) | k + '->' + n[k]]", R"(Graph(KeyValueStrings { kind: Node, var: "n" }))"},
      {"[k IN keys(r) | k + '->' + r[k]]", R"(Graph(KeyValueStrings { kind: Edge, var: "r" }))"},
      {"[k IN keys(n) | k + ': ' + n[k]]", R"(ListComprehension { iterator_alias: "k", source: Graph(Keys { kind: Node, var: "n" }), condition: None, transform: Some(Binary(Add, Binary(Add, RowField { alias: "k", field: "__value" }, Const(StringV(": "))), DynamicPropertyAccessExpr { value: Graph(NodeId { var: "n" }), key: RowField { alias: "k", field: "__value" } })) })"},
      {"[y IN l WHERE y > 1 | y * 2]", R"(ListComprehension { iterator_alias: "y", source: Var("l"), condition: Some(Binary(Gt, RowField { alias: "y", field: "__value" }, Const(IntV(1)))), transform: Some(Binary(Mul, RowField { alias: "y", field: "__value" }, Const(IntV(2)))) })"},
  };
  for (const auto& c : cases) EXPECT_EQ(lowered(c.cypher), c.expected) << c.cypher;
}

TEST(LowerExpr, FunctionCalls) {
  // coalesce nests to the right: three arguments give two IfNull nodes, and one argument gives
  // just itself. range fills in a step of 1 and refuses literals that are not integers, -0.0
  // included, but lets null and computed operands such as -1 * 2 through. The argument also picks
  // the form: id(n) is a graph read, id(x) a call on a value. ID and TOLOWER show that letter case
  // does not matter here.
  const Case cases[] = {
      {"coalesce(a, b, c)", R"(IfNull(Var("a"), IfNull(Var("b"), Var("c"))))"},
      {"coalesce(a)", R"(Var("a"))"},
      {"range(1, 10)", "Range(Const(IntV(1)), Const(IntV(10)), Const(IntV(1)))"},
      {"range(1)", "range() expects 2 or 3 args, got 1"},
      {"range(1, 2, 3, 4)", "range() expects 2 or 3 args, got 4"},
      {"range(0, null, -1 * 2)", "Range(Const(IntV(0)), Const(NullV), Binary(Mul, Const(IntV(-1)), Const(IntV(2))))"},
      {"range(0, 'xyz')", "range() end argument must be an integer"},
      {"range(true, 1)", "range() start argument must be an integer"},
      {"range(0, 1, -0.0)", "range() step argument must be an integer"},
      {"range(0, [1])", "range() end argument must be an integer"},
      {"range(0, 1, {step: 1})", "range() step argument must be an integer"},
      {"ID(n)", R"(Graph(NodeId { var: "n" }))"},
      {"id(x)", R"(Call { function: id, args: [Var("x")] })"},
      {"id(1)", "id() arg must be a variable"},
      {"id(n, m)", "id() expects exactly 1 argument"},
      {"type(r)", R"(Graph(EdgeType { var: "r" }))"},
      {"type(n)", "type() requires a relationship variable, got node 'n'"},
      {"type(x)", R"(Type(Var("x")))"},
      {"labels(n)", R"(Graph(Labels { var: "n" }))"},
      {"keys(x)", R"(Keys(Var("x")))"},
      {"properties(null)", "Const(NullV)"},
      {"properties(1)", "properties() expects a graph variable, map, or null, got 1"},
      {"properties({a: 1})", R"(Map([("a", Const(IntV(1)))]))"},
      {"TOLOWER(s)", R"(Lower(Var("s")))"},
      {"toInteger(n)", R"(ToInteger(RuntimeNodeRef("n")))"},
      {"substring(s, 1)", R"(Substring { value: Var("s"), start: Const(IntV(1)), length: None })"},
      {"round(a)", R"(Round { value: Var("a"), precision: None })"},
      {"rand(1)", "rand() expects exactly 0 arguments"},
      {"tail(l)", R"(ListSlice { list: Var("l"), start: Some(Const(IntV(1))), end: None })"},
      {"sign(a)", R"(Call { function: sign, args: [Var("a")] })"},
      {"count(a)", "Unsupported expression in WITH/RETURN projection or WHERE: count(a)"},
      {"length(p)", R"(Call { function: length, args: [Var("p")] })"},
  };
  for (const auto& c : cases) EXPECT_EQ(lowered(c.cypher), c.expected) << c.cypher;
}

// Temporal calls are tried before the function table: constant ones fold,
// the others become constructors whose operands this lowering lowers.
TEST(LowerExpr, TemporalCalls) {
  // A variable among the operands decides the outcome: 1 + 2 inside the duration map folds to 3
  // days, while date(x) stays a constructor. Unlike the function table, temporal names are matched
  // in their exact case, so DATE(...) falls through and ends as an unsupported expression.
  const Case cases[] = {
      {"date('2020-01-01')", "PropertyConst(Date(DateValue { year: 2020, month: 1, day: 1 }))"},
      {"date(x)", R"(TemporalConstructor(IRTemporalConstructorT { kind: Date, args: Single(Var("x")) }))"},
      {"date(n.d)", R"(TemporalConstructor(IRTemporalConstructorT { kind: Date, args: Single(Graph(Prop { kind: Node, var: "n", key: "d" })) }))"},
      {"duration({days: 1 + 2})", "PropertyConst(Duration(DurationValue { months: 0, days: 3, time_nanos: 0 }))"},
      {"datetime({year: 2020, timezone: 'Nowhere/Atlantis'})", "invalid zone id or local datetime"},
      // A constant operand that fails at run time fails here too, even when
      // the call as a whole is left to run time.
      {"duration.inMonths(date('12345-01-01'), date(x))", "invalid date() temporal literal '12345-01-01': invalid date"},
      {"date.statement()", "TemporalConstructor(IRTemporalConstructorT { kind: Date, args: Current { clock: Statement, timezone: None } })"},
      {"DATE('2020-01-01')", "Unsupported expression in WITH/RETURN projection or WHERE: DATE('2020-01-01')"},
  };
  for (const auto& c : cases) EXPECT_EQ(lowered(c.cypher), c.expected) << c.cypher;
}

TEST(LowerExpr, PropertyAccessOnLoweredValues) {
  EXPECT_EQ(debug_text(make_property_access(IRExpr::Var{"v"}, "k")), R"(RowField { alias: "v", field: "k" })");
  // The __value field stands for the element itself, so reading k from it drops the placeholder
  // and yields the same result as reading k from the variable v.
  EXPECT_EQ(debug_text(make_property_access(IRExpr::RowField{"v", "__value"}, "k")),
            R"(RowField { alias: "v", field: "k" })");
  // Any other field is real data and keeps its own step, so the access to k is placed on top of
  // the field read.
  EXPECT_EQ(debug_text(make_property_access(IRExpr::RowField{"v", "value"}, "k")),
            R"(DynamicPropertyAccess { value: RowField { alias: "v", field: "value" }, key: "k" })");
}

// Deep or long inputs are refused with an error, not a stack overflow.
TEST(LowerExpr, DepthIsBounded) {
  ql::Expression deep = ql::VarE{"a"};
  // Each pass moves the tree built so far into a new Not, giving 100000 nested levels. Building it
  // by hand brings it to lowering without going through the parser.
  for (int i = 0; i < 100000; ++i) deep = ql::BooleanExpr{ql::BooleanOp::Not, std::move(deep), std::nullopt};
  // This tree is flat, but coalesce lowers to nested IfNull nodes, so 100000 arguments would give
  // almost as many levels of output. The bound therefore has to cover the lowered result and not
  // just the nesting of the input.
  ql::FunctionE wide{"coalesce", std::vector<ql::Expression>(100000, ql::Expression(ql::VarE{"a"})), false};
  for (const ql::Expression& e : {deep, ql::Expression(std::move(wide))}) {
    try {
      lower_expr(e, VarScopes::over(kNodes, kEdges));
      // Without this line, a lowering that returned normally would skip both checks in the handler
      // and the test would pass.
      ADD_FAILURE() << "lowered";
    } catch (const EngineError& error) {
      // The deep and the wide tree must fail alike, with the same kind and the same message,
      // whichever way the depth arises.
      EXPECT_EQ(error.kind(), ErrorKind::InvalidQuery);
      EXPECT_EQ(error.message(), ir_depth_message());
    }
  }
}

}  // namespace
}  // namespace zarn::engine::ir
