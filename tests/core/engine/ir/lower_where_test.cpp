// WHERE conditions split into per-variable filters and a residual, through
// the whole front end so that the trees are the ones lowering really meets.
#include "core/engine/ir/lower_where.h"

#include <gtest/gtest.h>

#include "base/engine_error.h"
#include "core/engine/ir/ir_debug.h"
#include "cypher_expr.h"

namespace zarn::engine::ir {
namespace {

using testing::cypher_expr;

// Checks how a WHERE condition is taken apart by the variables it uses, and how the parts are
// joined again into one filter. A Cypher text is parsed by cypher_expr, split by
// split_where_filters with classify telling nodes from relationships, and rendered by split_text
// into one string that the tables compare whole. A refusal comes back through the same string as
// the error message, so accepted and refused conditions share one table form. The last test calls
// lower_where directly with the same classifier.
std::optional<VarKind> classify(const std::string& name) {
  if (name == "n" || name == "m") return VarKind::Node;
  if (name == "r") return VarKind::Edge;
  // A name without a kind is not a graph variable here, which is why x.k = 1 lowers to a RowField
  // in the residual and not to a property filter on x.
  return std::nullopt;
}

// "var: filter" per variable in name order, then "residual: filter"; or the
// failure's message.
std::string split_text(std::string_view cypher) {
  try {
    const WhereSplit split = split_where_filters(cypher_expr(cypher), classify);
    std::string text;
    for (const auto& [var, filter] : split.per_var) text += var + ": " + debug_text(filter) + "\n";
    // The residual is absent when the per-variable filters take up the whole condition: for 30 <
    // n.age the text has the n line and nothing more.
    if (split.residual) text += "residual: " + debug_text(*split.residual) + "\n";
    return text;
  } catch (const EngineError& e) {
    return e.message();
  }
}

struct WhereCase {
  std::string_view cypher;
  std::string_view expected;
};

TEST(IrLowerWhere, SplitsPerVariableAndResidual) {
  const WhereCase cases[] = {
      {"30 < n.age",
       "n: Pred(IRPredicateT { lhs: Prop { kind: Node, var: \"n\", key: \"age\" }, op: Gt, rhs: "
       "Some(Const(IntV(30))) })\n"},
      {"'Person' IN labels(n)",
       "n: Pred(IRPredicateT { lhs: Label { var: \"n\", label: \"Person\" }, op: Eq, rhs: "
       "Some(Const(BoolV(true))) })\n"},
      {"n.age > 30 AND m.name = 'x'",
       "m: Pred(IRPredicateT { lhs: Prop { kind: Node, var: \"m\", key: \"name\" }, op: Eq, rhs: Some(Const(StringV(\"x\"))) })\n"
       "n: Pred(IRPredicateT { lhs: Prop { kind: Node, var: \"n\", key: \"age\" }, op: Gt, rhs: Some(Const(IntV(30))) })\n"},
      {"n.a = 1 OR n.b = 2",
       "n: Or([Pred(IRPredicateT { lhs: Prop { kind: Node, var: \"n\", key: \"a\" }, op: Eq, rhs: Some(Const(IntV(1))) }), "
       "Pred(IRPredicateT { lhs: Prop { kind: Node, var: \"n\", key: \"b\" }, op: Eq, rhs: Some(Const(IntV(2))) })])\n"},
      {"n.a = 1 OR m.b = 2",
       "residual: Or([Pred(IRPredicateT { lhs: Prop { kind: Node, var: \"n\", key: \"a\" }, op: Eq, rhs: Some(Const(IntV(1))) }), "
       "Pred(IRPredicateT { lhs: Prop { kind: Node, var: \"m\", key: \"b\" }, op: Eq, rhs: Some(Const(IntV(2))) })])\n"},
      {"NOT n.deleted = true",
       "n: Not(Pred(IRPredicateT { lhs: Prop { kind: Node, var: \"n\", key: \"deleted\" }, op: Eq, rhs: Some(Const(BoolV(true))) }))\n"},
      {"x.k = 1",
       "residual: Pred(IRPredicateT { lhs: Expr(RowField { alias: \"x\", field: \"k\" }), op: Eq, "
       "rhs: Some(Const(IntV(1))) })\n"},
      {"n.x IN [1, 2, 3]",
       "n: Pred(IRPredicateT { lhs: Prop { kind: Node, var: \"n\", key: \"x\" }, op: In, rhs: Some(Const(IntListV([1, 2, 3]))) })\n"},
      {"n.name STARTS WITH x",
       "residual: Pred(IRPredicateT { lhs: Prop { kind: Node, var: \"n\", key: \"name\" }, op: StartsWith, rhs: Some(BindCol(\"x\")) })\n"},
      {"n = m",
       "residual: Pred(IRPredicateT { lhs: Expr(Graph(NodeId { var: \"n\" })), op: Eq, rhs: "
       "Some(Expr(Graph(NodeId { var: \"m\" }))) })\n"},
      {"r.w IS NULL", "r: Pred(IRPredicateT { lhs: Prop { kind: Edge, var: \"r\", key: \"w\" }, op: IsNull, rhs: None })\n"},
      // A value as a condition holds when it is true, under NOT when it is false.
      {"n.active",
       "n: Pred(IRPredicateT { lhs: Prop { kind: Node, var: \"n\", key: \"active\" }, op: Eq, rhs: Some(Const(BoolV(true))) })\n"},
      {"NOT n.active",
       "n: Pred(IRPredicateT { lhs: Prop { kind: Node, var: \"n\", key: \"active\" }, op: Eq, rhs: Some(Const(BoolV(false))) })\n"},
      {"NOT NOT head(n.fl)",
       "residual: Pred(IRPredicateT { lhs: Expr(Head(Graph(Prop { kind: Node, var: \"n\", key: \"fl\" }))), op: Eq, rhs: "
       "Some(Const(BoolV(true))) })\n"},
      {"x AND NOT x.f",
       "residual: And([Pred(IRPredicateT { lhs: BindCol(\"x\"), op: Eq, rhs: Some(Const(BoolV(true))) }), "
       "Pred(IRPredicateT { lhs: Expr(RowField { alias: \"x\", field: \"f\" }), op: Eq, rhs: Some(Const(BoolV(false))) })])\n"},
  };
  for (const WhereCase& c : cases) EXPECT_EQ(split_text(c.cypher), c.expected) << c.cypher;
}

// A property can stand as a condition by being compared with true, but a bare node or relationship
// is refused, and so are exists() and a pattern comprehension. XOR is refused even where both
// sides use the same variable, unlike OR.
TEST(IrLowerWhere, RefusedConditions) {
  const WhereCase cases[] = {
      {"exists(n.active)", "WHERE leaf must be a comparison"},
      {"NOT [(n)-->() | 1]", "WHERE leaf must be a comparison"},
      {"n", "WHERE leaf must be a comparison"},
      {"NOT r", "WHERE leaf must be a comparison"},
      {"n.a = 1 XOR n.b = 2", "XOR in WHERE not supported yet"},
      {"x IN labels(r)", "IN rhs is not a scalar expression"},
  };
  // A condition that is wrongly accepted yields its split text instead of a message, so the
  // mismatch shows the filter it produced.
  for (const WhereCase& c : cases) EXPECT_EQ(split_text(c.cypher), c.expected) << c.cypher;
}

// Filters are joined in variable-name order, not as written: m.b = 2 ends the condition but opens
// the And. Inside n's part the written order stays, Gt 1 before Lt 5, and the three predicates lie
// in one flat And.
TEST(IrLowerWhere, OneFilterAndsEverything) {
  const WhereIR filter = lower_where(cypher_expr("n.a > 1 AND n.a < 5 AND m.b = 2"), classify);
  EXPECT_EQ(debug_text(filter),
            "And([Pred(IRPredicateT { lhs: Prop { kind: Node, var: \"m\", key: \"b\" }, op: Eq, rhs: Some(Const(IntV(2))) }), "
            "Pred(IRPredicateT { lhs: Prop { kind: Node, var: \"n\", key: \"a\" }, op: Gt, rhs: Some(Const(IntV(1))) }), "
            "Pred(IRPredicateT { lhs: Prop { kind: Node, var: \"n\", key: \"a\" }, op: Lt, rhs: Some(Const(IntV(5))) })])");
}

}  // namespace
}  // namespace zarn::engine::ir
