/*
 * Feeds small Cypher expressions, nearly all written as query text, to functions that pick out a
 * variable name, a property reference or an integer constant and that give none when the
 * expression has another shape.
 */
#include "core/backends/default/runtime/expression_recognisers.h"

#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "../../../engine/ir/cypher_expr.h"

namespace zarn::runtime {
namespace {

using engine::ir::testing::cypher_expr;

TEST(ExpressionRecognisers, VariablesPropertiesAndIdCalls) {
  // The alias is looked through: the answer is n, the variable behind it, not k.
  EXPECT_EQ(item_var_name(cypher_expr("n AS k")), "n");
  EXPECT_EQ(item_var_name(cypher_expr("n.name")), std::nullopt);
  using Ref = std::pair<std::string, std::string>;
  EXPECT_EQ(property_access_ref(cypher_expr("n.name")), (Ref{"n", "name"}));
  // A constant text subscript counts as a property access; a number does not, as in l[0].
  EXPECT_EQ(property_access_ref(cypher_expr("n['name']")), (Ref{"n", "name"}));
  EXPECT_EQ(property_access_ref(cypher_expr("l[0]")), std::nullopt);
  // Function names match without regard to letter case, and the argument must be a plain variable.
  EXPECT_EQ(id_call_var(cypher_expr("ID(n)")), "n");
  EXPECT_EQ(id_call_var(cypher_expr("id(n.x)")), std::nullopt);
  EXPECT_EQ(single_var_call_arg(cypher_expr("labels(n)"), "LABELS"), "n");
}

TEST(ExpressionRecognisers, IntegerConstants) {
  EXPECT_EQ(int_literal_value(cypher_expr("-3")), -3);
  EXPECT_EQ(int_literal_value(cypher_expr("'3'")), std::nullopt);
  // The constant is folded first and its range is checked on the result, so 1 - 2 gives none
  // because it is -1.
  EXPECT_EQ(const_nonneg_int(cypher_expr("2 * 3")), 6);
  EXPECT_EQ(const_nonneg_int(cypher_expr("0")), 0);
  EXPECT_EQ(const_nonneg_int(cypher_expr("1 - 2")), std::nullopt);
  EXPECT_EQ(const_nonneg_int(cypher_expr("1.5")), std::nullopt);
  EXPECT_EQ(const_nonneg_int(cypher_expr("a")), std::nullopt);
  // The analyser refuses an overflowing constant in query text, so this sum
  // is built by hand: a folding failure gives none, not an error.
  const auto literal = [](std::int64_t v) { return ql::Box<ql::Expression>(ql::Expression(ql::PrimV(v))); };
  const ql::Expression overflowing(
      ql::ArithmeticExpr{ql::ArithmeticOp::Plus, literal(std::numeric_limits<std::int64_t>::max()), literal(1)});
  EXPECT_EQ(const_nonneg_int(overflowing), std::nullopt);
}

}  // namespace
}  // namespace zarn::runtime
