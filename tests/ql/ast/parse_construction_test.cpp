#include "ql/ast/parse_construction.h"

#include <gtest/gtest.h>

#include "ql/ast/tree_builders.h"

namespace zarn::ql {
namespace {

using namespace zarn::ql::testing;

TEST(FoldChainExpression, NestsOperatorsFirstOutermost) {
  const ParseExpr folded = fold_chain_expression(
      {{PrefixOperator::Minus, {0, 1}}, {PrefixOperator::Minus, {1, 2}}}, p_var("x", {2, 3}));
  const auto& outer = std::get<PrefixOperation>(folded.node);
  EXPECT_EQ(outer.op, PrefixOperator::Minus);
  EXPECT_EQ(outer.span, (TokenSpan{0, 3}));
  EXPECT_EQ(outer.operator_span, (TokenSpan{0, 1}));
  EXPECT_EQ(outer.operand_span, (TokenSpan{1, 3}));
  const auto& inner = std::get<PrefixOperation>(outer.operand->node);
  EXPECT_EQ(inner.span, (TokenSpan{1, 3}));
  EXPECT_EQ(inner.operator_span, (TokenSpan{1, 2}));
  EXPECT_EQ(inner.operand_span, (TokenSpan{2, 3}));
  EXPECT_EQ(*inner.operand, p_var("x", {2, 3}));

  EXPECT_EQ(fold_chain_expression({}, p_var("x", {2, 3})), p_var("x", {2, 3}));
}

TEST(MapPrefixOperation, WrapsOnlyWhenAnOperatorWasWritten) {
  const ParseExpr wrapped = map_prefix_operation(PrefixToken{PrefixOperator::Not, {0, 1}}, p_var("x", {1, 2}));
  const auto& op = std::get<PrefixOperation>(wrapped.node);
  EXPECT_EQ(op.span, (TokenSpan{0, 2}));
  EXPECT_EQ(op.operator_span, (TokenSpan{0, 1}));
  EXPECT_EQ(op.operand_span, (TokenSpan{1, 2}));
  EXPECT_EQ(map_prefix_operation(std::nullopt, p_var("x", {1, 2})), p_var("x", {1, 2}));
}

TEST(MapLabelPredicate, WrapsOnlyWhenLabelsWereWritten) {
  const ParseExpr wrapped = map_label_predicate({3, 4}, p_var("n", {3, 4}), LabelList{{"A", "B"}, {4, 8}});
  const auto& predicate = std::get<LabelPredicate>(wrapped.node);
  EXPECT_EQ(predicate.labels, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(predicate.span, (TokenSpan{3, 8}));
  EXPECT_EQ(predicate.labels_span, (TokenSpan{4, 8}));
  EXPECT_EQ(predicate.subject_span, (TokenSpan{3, 4}));
  EXPECT_EQ(span_of(wrapped), (TokenSpan{3, 8}));
  EXPECT_EQ(map_label_predicate({3, 4}, p_var("n", {3, 4}), std::nullopt), p_var("n", {3, 4}));
}

TEST(AtomSpan, ParenthesesLieOutsideTheSpan) {
  ParseExpr inner = p_infix(InfixOperator::Plus, p_var("a", {1, 2}), p_var("b", {3, 4}));
  std::get<InfixOperation>(inner.node).span = {1, 4};
  const ParseAtom once{ParseParenthesized{Box<ParseExpr>(inner)}, {0, 5}};
  EXPECT_EQ(atom_span(once), (TokenSpan{1, 4}));
  const ParseAtom twice{ParseParenthesized{Box<ParseExpr>(p_atom(ParseParenthesized{Box<ParseExpr>(p_var("x", {2, 3}))}, {1, 4}))},
                        {0, 5}};
  EXPECT_EQ(atom_span(twice), (TokenSpan{2, 3}));

  auto [span, expr] = box_atom_with_span(ParseAtom{ParseVariable{"v"}, {7, 8}});
  EXPECT_EQ(span, (TokenSpan{7, 8}));
  EXPECT_EQ(span_of(expr), (TokenSpan{7, 8}));
}

}  // namespace
}  // namespace zarn::ql
