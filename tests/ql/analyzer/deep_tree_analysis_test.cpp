// Depth: long operator chains analyse in a loop; any other nesting past the
// bound fails with a clear error instead of overflowing the stack.

#include <gtest/gtest.h>

#include "ql/analyzer/expression_analysis.h"

namespace zarn::ql {
namespace {

ParseExpr int_atom(std::uint64_t v) { return ParseExpr(ParseAtom{LiteralValue(IntegerLiteral{v}), {}}); }

TEST(DeepTreeAnalysis, LongLeftDeepSumFolds) {
  ParseExpr sum = int_atom(1);
  for (int i = 1; i < 50000; ++i) {
    sum = InfixOperation{SharedBox<ParseExpr>(std::move(sum)), SharedBox<ParseExpr>(int_atom(1)), {}, {}, {}, {},
                         InfixOperator::Plus};
  }
  AnalysisContext ctx;
  auto result = analyze_expression(ctx, sum);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->type, integer_type(50000));
  EXPECT_TRUE(ctx.errors.empty());
}

TEST(DeepTreeAnalysis, DeepNestingFailsCleanly) {
  ParseExpr nested = int_atom(1);
  for (int i = 0; i < 50000; ++i) {
    nested = PrefixOperation{SharedBox<ParseExpr>(std::move(nested)), {}, {}, {}, PrefixOperator::Minus};
  }
  AnalysisContext ctx;
  auto result = analyze_expression(ctx, nested);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, FatalAnalysisErrorKind::NestingTooDeep);
  EXPECT_EQ(fatal_error_message(result.error()), "query nests too deeply: more than 1000 levels");
  EXPECT_EQ(ctx.depth, 0U);

  // Within the bound the same shape analyses: an even number of minus signs.
  ParseExpr shallow = int_atom(5);
  for (int i = 0; i < 500; ++i) {
    shallow = PrefixOperation{SharedBox<ParseExpr>(std::move(shallow)), {}, {}, {}, PrefixOperator::Minus};
  }
  auto ok = analyze_expression(ctx, shallow);
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->type, integer_type(5));
}

}  // namespace
}  // namespace zarn::ql
