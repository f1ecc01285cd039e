// Debug text of the IR types: messages embed it, so the exact form matters.
#include "core/engine/ir/ir_debug.h"

#include <gtest/gtest.h>

namespace zarn::engine::ir {
namespace ir_debug_test {

using ql::PrimV;

// Hand-built IR values are turned into text by debug_text and compared with exact literals, with
// no parsing or lowering in between. ir_var and int_const build the leaves that the larger trees
// are made of. The early tests fix how variants, records, optionals, lists and slots are spelled.
// The last two use the same text as a probe: one shows that a copy outlives its source, the other
// that very deep trees are cut off.
IRExpr ir_var(std::string name) { return IRExpr::Var{std::move(name)}; }
IRExpr int_const(std::int64_t v) { return IRExpr::Const{PrimV(v)}; }

// The form follows the alternative, not its number of fields: Var prints its one field bare in
// parentheses, NodeId names its one field in braces, and Rand, which has none, prints without
// brackets.
TEST(IrDebugText, ExpressionsRenderAsVariantsAndRecords) {
  const IRExpr eq = IRExpr::Binary{IRBinOp::Eq, ir_var("a"), int_const(1)};
  const IRExpr neg = IRExpr::Binary{IRBinOp::Sub, int_const(0), ir_var("x")};
  const IRExpr prop = IRExpr::Graph{GraphSelector::Prop{VarKind::Node, "n", "age"}};
  // A resolved tree is a different C++ type from IRExpr, so it cannot join the pointer table below
  // and is checked by itself. Its var is a slot and prints as a bare 2, where the symbolic form
  // prints the quoted name.
  const ResolvedIRExpr resolved_id = ResolvedIRExpr::Graph{ResolvedGraphSelector::NodeId{2}};
  const IRExpr symbolic_id = IRExpr::Graph{GraphSelector::NodeId{"n"}};
  const IRExpr slice = IRExpr::ListSlice{ir_var("l"), std::nullopt, std::nullopt};
  const IRExpr nullary = IRExpr::Rand{};
  const IRExpr quoted = IRExpr::RowField{"r", "a\"b\\c\n\t\x01 é\u0301'"};
  const IRExpr list = IRExpr::List{{int_const(1), IRExpr(IRExpr::Const{PrimV(std::string("x"))})}};
  const IRExpr map = IRExpr::Map{{{"k", int_const(2)}}};
  const IRExpr case_expr = IRExpr::Case{std::nullopt, {{ir_var("c"), int_const(1)}}, int_const(0)};

  // The table points at the locals above, so they must outlive it; raw strings keep the expected
  // backslashes literal.
  const std::pair<const IRExpr*, std::string_view> cases[] = {
      {&eq, R"(Binary(Eq, Var("a"), Const(IntV(1))))"},
      {&neg, R"(Binary(Sub, Const(IntV(0)), Var("x")))"},
      {&prop, R"(Graph(Prop { kind: Node, var: "n", key: "age" }))"},
      {&symbolic_id, R"(Graph(NodeId { var: "n" }))"},
      {&slice, R"(ListSlice { list: Var("l"), start: None, end: None })"},
      {&nullary, "Rand"},
      {&quoted, R"(RowField { alias: "r", field: "a\"b\\c\n\t\u{1} é\u{301}'" })"},
      {&list, R"(List([Const(IntV(1)), Const(StringV("x"))]))"},
      {&map, R"(Map([("k", Const(IntV(2)))]))"},
      {&case_expr, R"(Case { test: None, arms: [(Var("c"), Const(IntV(1)))], else_: Const(IntV(0)) })"},
  };
  for (const auto& [expr, expected] : cases) EXPECT_EQ(debug_text(*expr), expected);
  EXPECT_EQ(debug_text(resolved_id), "Graph(NodeId { var: 2 })");
}

TEST(IrDebugText, FiltersAndPlacements) {
  const WhereIR gt = WhereIR::Pred{IRPredicate{PredAccess::Prop{VarKind::Node, "n", "age"}, PropOp::Gt,
                                               PredAccess(PredAccess::Const{PrimV(std::int64_t{30})})}};
  EXPECT_EQ(debug_text(gt),
            R"(Pred(IRPredicateT { lhs: Prop { kind: Node, var: "n", key: "age" }, op: Gt, rhs: Some(Const(IntV(30))) }))");
  // Symbolic and resolved predicates both print as IRPredicateT. What tells them apart is var: the
  // quoted "n" above, slot 0 here.
  const ResolvedWhereIR label = ResolvedWhereIR::Pred{ResolvedIRPredicate{
      ResolvedPredAccess::Label{0, "A"}, PropOp::Eq, ResolvedPredAccess(ResolvedPredAccess::Const{PrimV(true)})}};
  EXPECT_EQ(debug_text(label),
            R"(Pred(IRPredicateT { lhs: Label { var: 0, label: "A" }, op: Eq, rhs: Some(Const(BoolV(true))) }))");
  const IRPatternElement node = IRPatternElement::Node{std::nullopt, std::nullopt, {}, {}};
  EXPECT_EQ(debug_text(node), "Node { alias: None, correlation: None, labels: [], props: [] }");
  // Both bounds are optional, so a set minimum prints as Some(2); the outer Some comes from the
  // optional around the whole range.
  EXPECT_EQ(debug_text(std::optional<RangeSpec>(RangeSpec{2, std::nullopt})),
            "Some(RangeSpec { min: Some(2), max: None })");

  // A resolved pattern keeps its own filter by name.
  ResolvedIRExistsPattern pattern{
      {ResolvedIRPatternElement::Node{"m", ResolvedIRPatternCorrelation{"m", VarKind::Node, 3}, {}, {}}},
      Box<WhereIR>(WhereIR::Pred{IRPredicate{PredAccess::Prop{VarKind::Node, "m", "x"}, PropOp::IsNull,
                                             std::nullopt}})};
  // The Box around the filter leaves no trace in the text. Slot 3 shows up in the correlation,
  // while the filter still says "m".
  EXPECT_EQ(debug_text(pattern),
            R"(IRExistsPatternT { elements: [Node { alias: Some("m"), correlation: Some(IRPatternCorrelationT { alias: "m", kind: Node, var: 3 }), labels: [], props: [] }], where_: Some(Pred(IRPredicateT { lhs: Prop { kind: Node, var: "m", key: "x" }, op: IsNull, rhs: None })) })");

  const FilterPlacement placements[] = {
      FilterPlacement::GlobalWhere{}, FilterPlacement::OptionalWhere{{3}},
      FilterPlacement::PerNodeFilter{{"n"}}, FilterPlacement::VarLenHopPredicate{{-1}}};
  EXPECT_EQ(debug_text(placements[0]), "GlobalWhere");
  EXPECT_EQ(debug_text(placements[1]), "OptionalWhere(3)");
  EXPECT_EQ(debug_text(placements[2]), R"(PerNodeFilter("n"))");
  EXPECT_EQ(debug_text(placements[3]), "VarLenHopPredicate(-1)");
}

TEST(IrDebugText, ProjectionItems) {
  const ReturnItem count = ReturnItem::Agg{AggItem{AggKind::Count, AggArg::Star{}, std::nullopt, false, "count"}};
  EXPECT_EQ(debug_text(count),
            R"(Agg(AggItem { kind: Count, arg: Star, percentile: None, distinct: false, alias: "count" }))");
  EXPECT_EQ(debug_text(ReturnItem(ReturnItem::NodeId{1, "id"})), R"(NodeId { var: 1, alias: "id" })");
  EXPECT_EQ(debug_text(ReturnItem(ReturnItem::Scalar{ir_var("x"), "x", AggPhase::PreAgg})),
            R"(Scalar { expr: Var("x"), alias: "x", phase: PreAgg })");
  EXPECT_EQ(projection_alias(count), "count");
  // Both aliases begin with __ob and part at the next character, so a check on that shorter prefix
  // would also hide __object.
  EXPECT_FALSE(is_visible_item(ReturnItem::NodeId{0, "__ob_1"}));
  EXPECT_TRUE(is_visible_item(ReturnItem::NodeId{0, "__object"}));
}

TEST(IrDebugText, TemporalAndStoredConstants) {
  const IRExpr ctor = IRExpr::TemporalConstructor{IRTemporalConstructor{
      TemporalKind::DateTime, IRTemporalArgs::Current{TemporalClock::Statement, std::nullopt}}};
  EXPECT_EQ(debug_text(ctor),
            "TemporalConstructor(IRTemporalConstructorT { kind: DateTime, args: Current { clock: "
            "Statement, timezone: None } })");
  const IRExpr date = IRExpr::PropertyConst{types::PropertyValue(types::DateValue{2024, 1, 2})};
  EXPECT_EQ(debug_text(date), "PropertyConst(Date(DateValue { year: 2024, month: 1, day: 2 }))");
  // Elements of a typed list are optional: the missing second one prints as None inside Int64, not
  // as a null constant.
  types::ListValue ints{types::ListValue::Ints{1, std::nullopt}};
  const IRExpr list = IRExpr::PropertyConst{types::make_list(ints)};
  EXPECT_EQ(debug_text(list), "PropertyConst(List(Int64([Some(1), None])))");
}

TEST(IrDeepCopy, CopyIsIndependentOfItsSource) {
  // Case and Map are nested in turn, so the copy has to pass through a boxed test, arms, map
  // entries and else branches on several levels.
  const IRExpr inner_case = IRExpr::Case{std::nullopt, {{ir_var("c"), int_const(2)}}, int_const(3)};
  const IRExpr inner_map = IRExpr::Map{{{"b", inner_case}}};
  const IRExpr outer_case = IRExpr::Case{Box<IRExpr>(ir_var("t")), {{int_const(1), inner_map}}, int_const(4)};
  auto nested = std::make_unique<IRExpr>(IRExpr::Map{{{"a", outer_case}}});
  const IRExpr copy = *nested;
  // The text must be taken while the source is alive. After the reset, a copy that still pointed
  // into the source would read freed memory, so the last comparison covers ownership as well as
  // content.
  const std::string before = debug_text(*nested);
  EXPECT_EQ(copy, *nested);
  nested.reset();
  EXPECT_EQ(debug_text(copy), before);
}

// Lowering never builds a tree this deep; the text is cut off, not the stack.
TEST(IrDebugText, DeepTreesAreCutOff) {
  IRExpr deep = ir_var("x");
  // Going ten levels past the limit makes sure the cut-off is reached. Moving the tree into its
  // new parent avoids a deep copy on each pass.
  for (std::size_t i = 0; i < kMaxIrDepth + 10; ++i) deep = IRExpr::IsNull{std::move(deep)};
  const std::string text = debug_text(deep);
  EXPECT_TRUE(text.starts_with("IsNull(IsNull("));
  // The dots stand in for an operand, so the innermost printed IsNull still has its closing
  // bracket.
  EXPECT_NE(text.find("IsNull(...)"), std::string::npos);
}

}  // namespace ir_debug_test
}  // namespace zarn::engine::ir
