// Expression analysis through the parser: constant checks, folding, chains,
// scopes, and the trees analysis builds.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ql/analyzer/analyze_text.h"
#include "ql/ast/debug_text.h"

namespace zarn::ql {
namespace {

using testing::analyze_text;

// The debug text of the first RETURN item of a one-statement query.
std::string returned(std::string_view text) {
  const auto result = analyze_text(text);
  EXPECT_TRUE(result.errors.empty()) << text << ": " << (result.errors.empty() ? "" : result.errors.front());
  // analyze_text clears the statements once any of them has an error, so a failed query ends here
  // with a placeholder that matches no expected tree.
  if (result.statements.size() != 1) return "<no statement>";
  const auto& clauses = std::get<QueryStatement>(result.statements.front()).clauses;
  // The last clause must be a RETURN, otherwise std::get throws; clauses such as WITH may come
  // before it to introduce variables.
  const auto& ret = std::get<ReturnClause>(clauses.back());
  return debug_expression(ret.exprs.front());
}

struct MessageCase {
  std::string_view text;
  // Holds the expected errors in the first test and the expected warnings in the second.
  std::vector<std::string> errors;
};

TEST(ExpressionAnalysis, ConstantErrorsFailTheStatement) {
  // The overflow cases sit right at the edge of the signed 64-bit range: 4611686018427387904 is
  // 2^62, so doubling it gives 2^63, one more than the largest value. Dividing the smallest value
  // by -1 gives the same 2^63. The last case shows that analysis goes on after an error and
  // collects both.
  const MessageCase cases[] = {
      {"RETURN 1 / 0", {"Integer division by zero"}},
      {"RETURN 1 / (2 - 2)", {"Integer division by zero"}},
      {"RETURN 7 % 0", {"Integer modulo by zero"}},
      {"RETURN {a: 1, a: 2}", {"Duplicate map key"}},
      {"RETURN 9223372036854775807 + 1", {"Integer numeric overflow"}},
      {"RETURN -9223372036854775807 - 2", {"Integer numeric overflow"}},
      {"RETURN 4611686018427387904 * 2", {"Integer numeric overflow"}},
      {"RETURN -9223372036854775808 / -1", {"Integer numeric overflow"}},
      {"RETURN -(-9223372036854775808)", {"Integer numeric overflow"}},
      {"RETURN 9223372036854775808", {"IntegerOverflow: Integer is larger than i64::MAX"}},
      {"RETURN 0x8000000000000000", {"IntegerOverflow: Integer is larger than i64::MAX"}},
      {"RETURN 1 / 0, {b: 1, b: 2}", {"Integer division by zero", "Duplicate map key"}},
  };
  for (const auto& c : cases) {
    const auto result = analyze_text(c.text);
    // Fatal, so that a text that does not parse is not mistaken for one without errors.
    ASSERT_TRUE(result.parsed) << c.text;
    EXPECT_EQ(result.errors, c.errors) << c.text;
  }
}

TEST(ExpressionAnalysis, WarningsNeverFailTheStatement) {
  // Division of reals by zero only warns, while the integer form is an error. `$x / 0` passes
  // silently because the left side is not a constant, and integer powers are not range-checked, so
  // 2 ^ 63 passes too. In `1 + 2.5` the left operand sets the expected type, and the right one is
  // reported.
  const MessageCase cases[] = {
      {"RETURN 2 ^ -1", {}},
      {"RETURN 2 ^ 63", {}},
      {"RETURN 2 ^ 62", {}},
      {"RETURN $x / 0", {}},
      {"RETURN 0.0 / 2.0", {}},
      {"RETURN 1.0 / 0.0", {"Real divide by zero"}},
      {"RETURN 1.0 % 0.0", {"Real modulo by zero"}},
      {"RETURN 1.0e308 * 10.0", {"Real numeric overflow"}},
      {"RETURN 10.0 ^ 400.0", {"Real numeric overflow"}},
      {"RETURN 1 + 2.5", {"expected: [Atomic(Integer(None))], got: Atomic(Real(Some(Real(2.5))))"}},
      {"RETURN 'a' + 'b'",
       {R"(expected: [Atomic(Real(None)), Atomic(Integer(None))], got: Atomic(String(Some("a"))))",
        R"(expected: [Atomic(Real(None)), Atomic(Integer(None))], got: Atomic(String(Some("b"))))"}},
      {"RETURN 1 = 'a'", {R"(expected: [Atomic(Integer(None))], got: Atomic(String(Some("a"))))"}},
      {"RETURN null = 1", {}},
      {"RETURN (1 < 2) < 3",
       {"expected: [Atomic(Integer(None)), Atomic(Real(None)), Atomic(String(None))], got: Atomic(Bool(Some(true)))"}},
      {"RETURN true AND 'x' AND 1", {R"(expected: [Atomic(Bool(None))], got: Atomic(String(Some("x"))))",
                                     "expected: [Atomic(Bool(None))], got: Atomic(Integer(Some(1)))"}},
      {"RETURN y", {"No such variable: 'y'"}},
      {"WITH 1 AS a WITH 2 AS a RETURN a", {"Illegally shadowing variable 'a'"}},
  };
  for (const auto& c : cases) {
    const auto result = analyze_text(c.text);
    ASSERT_TRUE(result.parsed) << c.text;
    // The streamed part is evaluated only when the check fails, so front() is never called on an
    // empty list.
    EXPECT_TRUE(result.errors.empty()) << c.text << ": " << result.errors.front();
    EXPECT_EQ(result.warnings, c.errors) << c.text;
  }
}

TEST(ExpressionAnalysis, BuildsTheTreeAsWritten) {
  // The sign is folded into the literal before the range check; the digits alone would be refused
  // as too large.
  EXPECT_EQ(returned("RETURN -9223372036854775808"), "ValueE(IntV(-9223372036854775808))");
  // The value is folded to -2, but the written text is kept as an alias.
  EXPECT_EQ(returned("RETURN -(2)"), R"x(AliasE(Alias(ValueE(IntV(-2)), "-(2)")))x");
  EXPECT_EQ(returned("RETURN -2.5"), "ValueE(FloatV(-2.5))");
  EXPECT_EQ(returned("RETURN 2 ^ 3"), "ArithmeticE(Pow(ValueE(IntV(2)), ValueE(IntV(3))))");
  // Constants of one type collapse into a typed list value. A mixed list keeps its separate
  // elements, and so does an empty one, which has no element to take a type from.
  EXPECT_EQ(returned("RETURN [1, 2, 3]"), "ValueE(IntListV([1, 2, 3]))");
  EXPECT_EQ(returned("RETURN ['a']"), R"(ValueE(StringListV(["a"])))");
  EXPECT_EQ(returned("RETURN [1, 'a']"), R"(ListE(ListV([ValueE(IntV(1)), ValueE(StringV("a"))])))");
  EXPECT_EQ(returned("RETURN []"), "ListE(ListV([]))");
  EXPECT_EQ(returned("RETURN $p.x"), R"(GeneralOpE(PropertyAccess(ParameterE("p"), VarE("x"))))");
  EXPECT_EQ(returned("RETURN count(*)"), R"(FunctionE { name: "COUNT", args: [VarE("*")], distinct: false })");
  // A missing ELSE is filled in as null.
  EXPECT_EQ(returned("RETURN CASE WHEN true THEN 1 END"),
            "CaseE(GCase { when: [When { predicate_or_value: ValueE(BoolV(true)), result: ValueE(IntV(1)) }], "
            "else_: ValueE(NullV) })");
  // The predicate becomes the transform of a comprehension, not its condition, so the helper
  // function receives one truth value per element: false and true for 1 and 2.
  EXPECT_EQ(returned("RETURN any(x IN [1, 2] WHERE x > 1)"),
            R"(FunctionE { name: "__zarn_any", args: [ListComprehensionE(ListComprehension { iterator: Iterator )"
            R"({ var: "x", expression: ValueE(IntListV([1, 2])) }, condition: None, transform: )"
            R"(Some(ComparisonOpE(GreaterThan(VarE("x"), ValueE(IntV(1))))) })], distinct: false })");
  // none() is built on the helper for all, and the 31 characters compared end just after its name.
  EXPECT_EQ(returned("RETURN none(x IN [1] WHERE x > 1)").substr(0, 31), R"(FunctionE { name: "__zarn_all",)");
  EXPECT_EQ(returned("RETURN $x IS NULL"), R"(ComparisonOpE(IsNull(ParameterE("x"))))");
}

TEST(ExpressionAnalysis, ComparisonChainsJoinLinksWithAnd) {
  // The middle operand is copied into both links, which is harmless for a constant.
  EXPECT_EQ(returned("RETURN 1 < 2 < 3"),
            "BooleanOpE(And(ComparisonOpE(LessThan(ValueE(IntV(1)), ValueE(IntV(2)))), "
            "ComparisonOpE(LessThan(ValueE(IntV(2)), ValueE(IntV(3))))))");
  // Three links nest to the left, so the first two are joined before the third is added; the
  // prefix is just long enough to show the inner And.
  EXPECT_EQ(returned("WITH 1 AS a, 2 AS b, 3 AS c RETURN a < b <= c = 3").substr(0, 27), "BooleanOpE(And(BooleanOpE(A");
}

// Copying rand() into both links would evaluate it twice, and the links could then see different
// values. The call is put in a one-element list instead and bound to `__zarn_chain`; both links
// read element 0 of that variable, and the outer access takes the single result.
TEST(ExpressionAnalysis, ChainEvaluatesAnInnerCallOnce) {
  const std::string tree = returned("WITH 1 AS a, 2 AS b RETURN a < rand() < b");
  std::size_t calls = 0;
  // The search resumes one character after each match, so it ends after the last occurrence.
  for (std::size_t at = tree.find("rand"); at != std::string::npos; at = tree.find("rand", at + 1)) ++calls;
  EXPECT_EQ(calls, 1U) << tree;
  EXPECT_EQ(tree,
            R"(GeneralOpE(ListAccess(ListComprehensionE(ListComprehension { iterator: Iterator { var: "__zarn_chain", )"
            R"(expression: ListE(ListV([ListE(ListV([FunctionE { name: "rand", args: [], distinct: false }]))])) }, )"
            R"(condition: None, transform: Some(BooleanOpE(And(ComparisonOpE(LessThan(VarE("a"), )"
            R"(GeneralOpE(ListAccess(VarE("__zarn_chain"), ValueE(IntV(0)))))), ComparisonOpE(LessThan()"
            R"(GeneralOpE(ListAccess(VarE("__zarn_chain"), ValueE(IntV(0)))), VarE("b")))))) }), ValueE(IntV(0)))))");
}

TEST(ExpressionAnalysis, ComprehensionVariablesStayInside) {
  const auto result = analyze_text("RETURN [x IN [1, 2] WHERE x > 1 | x * 10] AS l, x");
  EXPECT_TRUE(result.errors.empty());
  // Exactly one warning: the uses of x within the comprehension resolve, and only the one after it
  // is unknown.
  EXPECT_EQ(result.warnings, std::vector<std::string>{"No such variable: 'x'"});
}

}  // namespace
}  // namespace zarn::ql
