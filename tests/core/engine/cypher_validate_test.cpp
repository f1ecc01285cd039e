/*
 * Checks that validation refuses operands that cannot be boolean in WHERE and under the
 * connectives, and that the error quotes the offending expression. Statements are built as trees
 * and passed to validate_statement, and its outcome is turned into a string so that passing and
 * failing cases share one comparison. Further tests fix which of several violations is reported,
 * and that very deep conditions can be checked.
 */
#include "core/engine/cypher_validate.h"

#include <gtest/gtest.h>

#include "base/engine_error.h"
#include "cypher_trees.h"

namespace zarn::engine {
namespace {

using namespace zarn::trees;

// "" when the statement validates, else the error's display text.
std::string validation_error(const Statement& s) {
  // Only EngineError becomes text. An exception of another type escapes and fails the test.
  try {
    validate_statement(s);
    return "";
  } catch (const EngineError& e) {
    return e.rendered();
  }
}

// Puts the condition into MATCH (n) WHERE ... RETURN n, whose other parts are valid, so an error
// can only come from the condition.
std::string where_error(Expression condition) {
  return validation_error(query({match({n("n")}, std::move(condition)), ret({var("n")})}));
}

constexpr const char* kPrefix = "Invalid query: InvalidArgumentType: ";

TEST(ValidateStatement, WherePositionsAndConnectivesNeedBooleanOperands) {
  struct Case {
    std::string name;
    Statement statement;
    std::string error;  // after the prefix; "" passes
  };
  // Literals, lists and sums are refused because their type is plain from the tree. Null passes,
  // and so does n.flag, whose value is known only at run time. An alias is looked through: true OR
  // ([] AS l) is reported as [] and not as l. IN shares the node type of the connectives but takes
  // operands of other types. The later rows put the same mistakes inside a comprehension, a WITH,
  // an EXISTS body and a pattern property, to show that the walk reaches them.
  const Case cases[] = {
      {"where int", query({match({n("n")}, lit(std::int64_t{1})), ret({var("n")})}),
       "WHERE expects boolean operands, got 1"},
      {"where null", query({match({n("n")}, lit(NullV{})), ret({var("n")})}), ""},
      {"where true", query({match({n("n")}, lit(true)), ret({var("n")})}), ""},
      {"where property", query({match({n("n")}, prop("n", "flag")), ret({var("n")})}), ""},
      {"where sum", query({match({n("n")}, plus(lit(std::int64_t{1}), lit(std::int64_t{1}))), ret({var("n")})}),
       "WHERE expects boolean operands, got 1 + 1"},
      {"not string", query({match({n("n")}, not_(str("x"))), ret({var("n")})}),
       "NOT expects boolean operands, got 'x'"},
      {"and in return", query({ret({boolean(BooleanOp::And, lit(std::int64_t{1}), lit(true))})}),
       "AND expects boolean operands, got 1"},
      {"alias judged by target", query({ret({boolean(BooleanOp::Or, lit(true), alias(list({}), "l"))})}),
       "OR expects boolean operands, got []"},
      {"in is not a connective", query({ret({boolean(BooleanOp::In, lit(std::int64_t{1}), list({}))})}), ""},
      {"comprehension where",
       query({ret({list_comp("x", var("list"), lit(std::int64_t{3}))})}),
       "WHERE expects boolean operands, got 3"},
      {"with where after items",
       query({match({n("n")}), Clause(WithClause{{var("n")}, false, Where{str("w")}, {}, std::nullopt,
                                                  std::nullopt}),
              ret({var("n")})}),
       "WHERE expects boolean operands, got 'w'"},
      {"inside exists",
       query({match({n("n")}, exists({match({n("m")}, lit(std::int64_t{2})), ret({var("m")})})), ret({var("n")})}),
       "WHERE expects boolean operands, got 2"},
      {"inside a pattern property",
       query({create({path({NodePattern{"a", {}, {MapEntry{"k", not_(lit(std::int64_t{5}))}}}})})}),
       "NOT expects boolean operands, got 5"},
      {"analyze", AnalyzeStatement{}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(validation_error(c.statement), c.error.empty() ? "" : kPrefix + c.error) << c.name;
  }
}

TEST(ValidateStatement, ReportsTheFirstViolationInSourceOrder) {
  // Both operands of AND are walked before the rule applies to either.
  EXPECT_EQ(where_error(boolean(BooleanOp::And, lit(std::int64_t{1}), not_(str("inner")))),
            std::string(kPrefix) + "NOT expects boolean operands, got 'inner'");
  // A violation behind UNION is reported after the first branch validates.
  const std::vector<Clause> bad{ret({not_(lit(std::int64_t{7}))})};
  const std::vector<Clause> also_bad{ret({not_(lit(std::int64_t{8}))})};
  EXPECT_EQ(validation_error(UnionStatement{bad, {UnionPart{also_bad, false}}}),
            std::string(kPrefix) + "NOT expects boolean operands, got 7");
  // With a valid first branch the walk goes on into the UNION part and finds the 8.
  EXPECT_EQ(validation_error(UnionStatement{{ret({lit(true)})}, {UnionPart{also_bad, false}}}),
            std::string(kPrefix) + "NOT expects boolean operands, got 8");
}

// The chain nests to the left, 100000 levels deep, so a walk that recursed into the left operand
// would need a stack frame for each level.
TEST(ValidateStatement, DeepChainsCostNoStack) {
  Expression chain = lit(true);
  for (int i = 0; i < 100000; ++i) chain = boolean(BooleanOp::And, std::move(chain), lit(true));
  // The chain is passed as a copy because it is extended below, so copying and destroying the tree
  // have to cope with its depth as well.
  EXPECT_EQ(where_error(chain), "");
  // The 9 is the right operand of the outermost OR, so the error is expected after a left side
  // that is deep and valid.
  chain = boolean(BooleanOp::Or, std::move(chain), lit(std::int64_t{9}));
  EXPECT_EQ(where_error(std::move(chain)), std::string(kPrefix) + "OR expects boolean operands, got 9");
}

}  // namespace
}  // namespace zarn::engine
