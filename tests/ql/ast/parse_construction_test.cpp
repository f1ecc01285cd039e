/*
 * Checks the helpers that turn pieces matched by the grammar into parse nodes, above all the token
 * spans they work out. Spans are half-open: {0, 3} covers tokens 0, 1 and 2. The operator and
 * label helpers wrap an operand when something was written and otherwise hand it back unchanged.
 * The last test goes both ways, from an expression to a list item with list_item_of and back with
 * list_item_expression.
 */
#include "ql/ast/parse_construction.h"

#include <gtest/gtest.h>

#include <optional>

#include "ql/ast/tree_builders.h"

namespace zarn::ql {
namespace {

using namespace zarn::ql::testing;

// Models - - x on tokens 0, 1 and 2. The first operator written becomes the outer node, so folding
// has to work from the last operator back to the first.
TEST(FoldChainExpression, NestsOperatorsFirstOutermost) {
  const ParseExpr folded = fold_chain_expression(
      {{PrefixOperator::Minus, {0, 1}}, {PrefixOperator::Minus, {1, 2}}}, p_var("x", {2, 3}));
  const auto& outer = std::get<PrefixOperation>(folded.node);
  EXPECT_EQ(outer.op, PrefixOperator::Minus);
  // Runs from the node's own operator to the end of the innermost operand: {0, 1} and {1, 3} join
  // to {0, 3}.
  EXPECT_EQ(outer.span, (TokenSpan{0, 3}));
  EXPECT_EQ(outer.operator_span, (TokenSpan{0, 1}));
  // The operand of the outer minus is the whole inner operation, sign included, so this equals
  // inner.span below.
  EXPECT_EQ(outer.operand_span, (TokenSpan{1, 3}));
  const auto& inner = std::get<PrefixOperation>(outer.operand->node);
  EXPECT_EQ(inner.span, (TokenSpan{1, 3}));
  EXPECT_EQ(inner.operator_span, (TokenSpan{1, 2}));
  EXPECT_EQ(inner.operand_span, (TokenSpan{2, 3}));
  EXPECT_EQ(*inner.operand, p_var("x", {2, 3}));

  // With no operators the operand comes back as it was, its span included.
  EXPECT_EQ(fold_chain_expression({}, p_var("x", {2, 3})), p_var("x", {2, 3}));
}

TEST(MapPrefixOperation, WrapsOnlyWhenAnOperatorWasWritten) {
  // The whole span is joined from the operator's start and the operand's end: {0, 1} and {1, 2}
  // give {0, 2}.
  const ParseExpr wrapped = map_prefix_operation(PrefixToken{PrefixOperator::Not, {0, 1}}, p_var("x", {1, 2}));
  const auto& op = std::get<PrefixOperation>(wrapped.node);
  EXPECT_EQ(op.span, (TokenSpan{0, 2}));
  EXPECT_EQ(op.operator_span, (TokenSpan{0, 1}));
  EXPECT_EQ(op.operand_span, (TokenSpan{1, 2}));
  EXPECT_EQ(map_prefix_operation(std::nullopt, p_var("x", {1, 2})), p_var("x", {1, 2}));
}

TEST(MapLabelPredicate, WrapsOnlyWhenLabelsWereWritten) {
  // The subject's span is passed separately from the subject. It supplies the start of the
  // predicate's span, and the label list supplies the end: {3, 4} and {4, 8} give {3, 8}.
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
  // p_infix leaves this span empty, so it is set by hand; atom_span is expected to return it for
  // the parenthesised atom.
  std::get<InfixOperation>(inner.node).span = {1, 4};
  // (a + b) on tokens 0 to 4: the atom itself covers {0, 5}, but the answer is the span of what
  // lies between the parentheses.
  const ParseAtom once{ParseParenthesized{SharedBox<ParseExpr>(inner)}, {0, 5}};
  EXPECT_EQ(atom_span(once), (TokenSpan{1, 4}));
  // ((x)) shows that nested pairs are all peeled off: {0, 5}, then {1, 4}, then {2, 3}.
  const ParseAtom twice{
      ParseParenthesized{SharedBox<ParseExpr>(
          p_atom(ParseParenthesized{SharedBox<ParseExpr>(p_var("x", {2, 3}))}, {1, 4}))},
      {0, 5}};
  EXPECT_EQ(atom_span(twice), (TokenSpan{2, 3}));

  auto [span, expr] = box_atom_with_span(ParseAtom{ParseVariable{"v"}, {7, 8}});
  EXPECT_EQ(span, (TokenSpan{7, 8}));
  EXPECT_EQ(span_of(expr), (TokenSpan{7, 8}));
}

// A literal, or a number with one sign, as the grammar builds it: kept as its
// value; anything else keeps its node. Either way the item gives back the
// expression it was made from.
TEST(ListItemOf, KeepsLiteralItemsAsValues) {
  // Uses map_prefix_operation because it fills in the spans, which p_prefix leaves empty; the
  // checks below depend on them.
  const auto sign = [](PrefixOperator op, TokenSpan at, ParseExpr operand) {
    return map_prefix_operation(PrefixToken{op, at}, std::move(operand));
  };
  // An empty kept means that the item must hold the expression node itself.
  struct Case {
    const char* what;
    ParseExpr item;
    std::optional<ParseLiteralItem> kept;
  };
  // A kept item records one token position, 4, and its sign apart from the value: -2.5 is 2.5 with
  // Minus, and 4 is the place of the sign. The spans must be rebuilt from that, so the literal has
  // to be one token long and follow its sign directly. A literal at {4, 6} would come back as {4,
  // 5}, which is why it keeps its node.
  Case cases[] = {
      {"1", p_lit(IntegerLiteral{1, IntegerRadix::Decimal}, {4, 5}),
       ParseLiteralItem{IntegerLiteral{1, IntegerRadix::Decimal}, 4, std::nullopt}},
      {"'a'", p_lit(TokenText("a"), {4, 5}), ParseLiteralItem{TokenText("a"), 4, std::nullopt}},
      {"-2.5", sign(PrefixOperator::Minus, {4, 5}, p_lit(2.5, {5, 6})),
       ParseLiteralItem{2.5, 4, PrefixOperator::Minus}},
      {"+null", sign(PrefixOperator::Plus, {4, 5}, p_lit(NullLiteral{}, {5, 6})),
       ParseLiteralItem{NullLiteral{}, 4, PrefixOperator::Plus}},
      {"NOT true", sign(PrefixOperator::Not, {4, 5}, p_lit(true, {5, 6})), std::nullopt},
      {"-x", sign(PrefixOperator::Minus, {4, 5}, p_var("x", {5, 6})), std::nullopt},
      {"x", p_var("x", {4, 5}), std::nullopt},
      {"(1)", p_atom(ParseParenthesized{SharedBox<ParseExpr>(p_lit(true, {5, 6}))}, {4, 7}), std::nullopt},
      // Spans the grammar never builds for such an item keep the node.
      {"a literal over two tokens", p_lit(true, {4, 6}), std::nullopt},
      {"a sign apart from its literal", sign(PrefixOperator::Minus, {4, 5}, p_lit(1.5, {6, 7})), std::nullopt},
  };
  for (const Case& c : cases) {
    const ParseListItem item = list_item_of(c.item);
    const auto* kept = std::get_if<ParseLiteralItem>(&item);
    EXPECT_EQ(kept != nullptr, c.kept.has_value()) << c.what;
    // Compares values when both sides have one; a disagreement has already been reported by the
    // check above.
    if (kept != nullptr && c.kept) {
      EXPECT_EQ(*kept, *c.kept) << c.what;
    }
    // The round trip must restore the spans as well, for kept values and for nodes.
    EXPECT_EQ(list_item_expression(item), c.item) << c.what;
  }
}

}  // namespace
}  // namespace zarn::ql
