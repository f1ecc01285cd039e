/*
 * Checks the text that names result columns, using trees built by hand so that no parser is
 * involved. Parse trees are rendered by expression_text and a small set of analysed expressions by
 * simple_expression_text, while contains_parenthesised tells whether a parse tree has parentheses
 * in the places it searches. The last test hands derive_column_name both trees of an item and
 * checks which one supplies the name. Throughout, std::nullopt means that there is no text or no
 * name, and it is an expected result, not a failure.
 */
#include "ql/ast/column_name.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "ql/ast/debug_text.h"
#include "ql/ast/parse_construction.h"
#include "ql/ast/tree_builders.h"

namespace zarn::ql {
namespace {

using namespace zarn::ql::testing;

// The written text is just a label for failure output; nothing parses it. Whoever changes a case
// has to keep written and tree in step by hand.
struct TextCase {
  const char* written;  // the Cypher the tree stands for
  ParseExpr tree;
  std::optional<std::string> expected;
};

// With negated set the check prints as IS NOT NULL, otherwise as IS NULL.
ParseExpr null_check(ParseExpr operand, bool negated) {
  return NullCheck{SharedBox<ParseExpr>(std::move(operand)), {}, {}, {}, negated};
}

ParseExpr list_of(std::vector<ParseExpr> items) {
  ParseListLiteral list;
  for (ParseExpr& item : items) list.items.push_back(list_item_of(std::move(item)));
  return p_atom(std::move(list));
}

// Builds a CASE with one alternative and neither a subject nor an ELSE. The tests use it as the
// expression that has no text.
ParseExpr case_when(ParseExpr when, ParseExpr then) {
  std::vector<ParseWhenThen> alternatives;
  alternatives.push_back({SharedBox<ParseExpr>(std::move(when)), SharedBox<ParseExpr>(std::move(then))});
  return p_atom(ParseCase{std::nullopt, std::move(alternatives), std::nullopt});
}

// The parts of ns come before the name, joined with dots: {"db", "idx"} and "f" print as
// db.idx.f(). An empty ns gives a plain call.
ParseExpr call(std::vector<std::string> ns, std::string name, std::vector<ParseExpr> args, bool distinct) {
  return p_atom(ParseFunctionInvocation{std::move(ns), std::move(name), std::move(args), distinct});
}

std::vector<TextCase> text_cases() {
  std::vector<TextCase> cases;
  const auto add = [&cases](const char* written, ParseExpr tree, std::optional<std::string> expected) {
    cases.push_back({written, std::move(tree), std::move(expected)});
  };
  // Arithmetic operators print without spaces, a.b+1, while comparisons and keyword operators such
  // as <=, IN and OR keep one on each side.
  add("a.b + 1", p_infix(InfixOperator::Plus, p_prop(p_var("a"), "b"), p_int(1)), "a.b+1");
  add("NOT x IS NULL", p_prefix(PrefixOperator::Not, null_check(p_var("x"), false)), "NOT x IS NULL");
  add("x IS NOT NULL", null_check(p_var("x"), true), "x IS NOT NULL");
  // A quote inside a string is printed doubled, so it's comes out as 'it''s'. The arguments are
  // pushed one by one since elements of a braced list are const and could only be copied into the
  // vector.
  add("f(DISTINCT x, 'it''s')", call({}, "f", [] {
        std::vector<ParseExpr> args;
        args.push_back(p_var("x"));
        args.push_back(p_str("it's"));
        return args;
      }(), true), "f(DISTINCT x, 'it''s')");
  add("db.idx.f()", call({"db", "idx"}, "f", {}, false), "db.idx.f()");
  // The tree keeps the value and its radix, not the digits as typed: 31 in hexadecimal prints as
  // 0x1F, with upper-case digits.
  add("0x1f", p_int(0x1f, IntegerRadix::Hexadecimal), "0x1F");
  // In C++ 017 is octal for 15, which prints back as 0o17. The extra leading zero is lost, as it
  // is in 007 below.
  add("0o017", p_int(017, IntegerRadix::Octal), "0o17");
  add("007", p_int(7), "7");
  // Parse trees hold unsigned 64-bit integers, so the maximum prints in full; the signed limit
  // plays no part here.
  add("18446744073709551615", p_int(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");
  add("[1, 2][0..1]", p_postfix(list_of([] {
        std::vector<ParseExpr> items;
        items.push_back(p_int(1));
        items.push_back(p_int(2));
        return items;
      }()), ParseListSlice{p_opt(p_int(0)), p_opt(p_int(1))}), "[1, 2][0..1]");
  add("l[..2]", p_postfix(p_var("l"), ParseListSlice{std::nullopt, p_opt(p_int(2))}), "l[..2]");
  add("l[1..]", p_postfix(p_var("l"), ParseListSlice{p_opt(p_int(1)), std::nullopt}), "l[1..]");
  add("l[0]", p_postfix(p_var("l"), ParseListIndex{SharedBox<ParseExpr>(p_int(0))}), "l[0]");
  add("'O''Hara'", p_str("O'Hara"), "'O''Hara'");
  // The parentheses come from the p_paren node. A whole-number float loses its fraction, so 1.0
  // prints as 1.
  add("(1.0)", p_paren(p_lit(1.0)), "(1)");
  add("2.5", p_lit(2.5), "2.5");
  // Large floats are written out digit by digit, with no exponent.
  add("1e21", p_lit(1e21), "1000000000000000000000");
  add("true", p_lit(true), "true");
  add("null", p_lit(NullLiteral{}), "null");
  add("COUNT(*)", p_atom(ParseCountStar{}), "count(*)");
  add("[]", list_of({}), "[]");
  add("{}", p_atom(ParseMapLiteral{}), "{}");
  add("{a: 1, match: 'x'}", p_atom(ParseMapLiteral{[] {
        std::vector<ParseMapEntry> entries;
        entries.push_back({"a", p_int(1), {}});
        entries.push_back({"match", p_str("x"), {}});
        return entries;
      }()}), "{a: 1, match: 'x'}");
  add("$p", p_atom(ParseParameter{"p"}), "$p");
  add("x:Person:Admin", p_labels(p_var("x"), {"Person", "Admin"}), "x:Person:Admin");
  add("a STARTS WITH 'x' OR b", p_infix(InfixOperator::Or,
        p_infix(InfixOperator::StartsWith, p_var("a"), p_str("x")), p_var("b")), "a STARTS WITH 'x' OR b");
  // The minus is the left operand of the power in this tree, yet no parentheses appear: the
  // rendering prints those found in the tree and adds none for precedence.
  add("-x ^ 2", p_infix(InfixOperator::Power, p_prefix(PrefixOperator::Minus, p_var("x")), p_int(2)), "-x^2");
  add("a <= b", p_infix(InfixOperator::LessThanOrEqual, p_var("a"), p_var("b")), "a <= b");
  add("x IN [1]", p_infix(InfixOperator::In, p_var("x"), list_of([] {
        std::vector<ParseExpr> items;
        items.push_back(p_int(1));
        return items;
      }())), "x IN [1]");
  // CASE has no text form here.
  add("CASE WHEN x THEN 1 END", case_when(p_var("x"), p_int(1)), std::nullopt);
  // One part without text leaves the whole expression without text, so the call yields nullopt
  // instead of a partial name.
  add("f(CASE WHEN x THEN 1 END)", call({}, "f", [] {
        std::vector<ParseExpr> args;
        args.push_back(case_when(p_var("x"), p_int(1)));
        return args;
      }(), false), std::nullopt);
  add("[x IN l | x]", p_atom(ParseListComprehension{ParseFilter{"x", SharedBox<ParseExpr>(p_var("l")), std::nullopt},
                                                     p_opt(p_var("x"))}), std::nullopt);
  return cases;
}

TEST(ExpressionText, RendersParseTrees) {
  for (const auto& c : text_cases()) EXPECT_EQ(expression_text(c.tree), c.expected) << c.written;
}

// The subset is made of null, booleans, numbers, strings, variables, parameters and subscripts
// built from these. Property access and arithmetic give nullopt here, although expression_text
// handles them in parse trees.
TEST(SimpleExpressionText, RendersTheSmallSubset) {
  struct Case {
    Expression tree;
    std::optional<std::string> expected;
  };
  std::vector<Case> cases;
  cases.push_back({lit(NullV{}), "null"});
  cases.push_back({lit(true), "true"});
  // The lowest 64-bit value is worth a case because its magnitude, 9223372036854775808, does not
  // fit in the signed type.
  cases.push_back({int_lit(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"});
  cases.push_back({lit(1.0), "1"});
  cases.push_back({str_lit("it's"), "'it''s'"});
  cases.push_back({var("n"), "n"});
  cases.push_back({param("p"), "$p"});
  cases.push_back({subscript(subscript(var("a"), int_lit(0)), param("i")), "a[0][$i]"});
  cases.push_back({lit(std::vector<std::int64_t>{1, 2}), std::nullopt});
  cases.push_back({binary(ArithmeticOp::Plus, var("a"), var("b")), std::nullopt});
  // The subscripted variable has text but the index i + 1 does not, so the result is nullopt.
  cases.push_back({subscript(var("a"), binary(ArithmeticOp::Plus, var("i"), int_lit(1))), std::nullopt});
  cases.push_back({property(var("n"), "name"), std::nullopt});
  for (const auto& c : cases) {
    EXPECT_EQ(simple_expression_text(c.tree), c.expected) << debug_expression(c.tree);
  }
}

TEST(ContainsParenthesised, SearchesOperandsButNotPatternsOrKeys) {
  EXPECT_TRUE(contains_parenthesised(p_paren(p_var("a"))));
  EXPECT_TRUE(contains_parenthesised(p_infix(InfixOperator::Plus, p_var("a"), p_paren(p_var("b")))));
  EXPECT_TRUE(contains_parenthesised(p_prop(p_paren(p_var("n")), "name")));
  // The list a comprehension draws from is searched, and so are the branches of a CASE in the next
  // check.
  EXPECT_TRUE(contains_parenthesised(
      p_atom(ParseListComprehension{ParseFilter{"x", SharedBox<ParseExpr>(p_paren(p_var("l"))), std::nullopt},
                                    std::nullopt})));
  EXPECT_TRUE(contains_parenthesised(case_when(p_var("x"), p_paren(p_int(1)))));
  EXPECT_FALSE(contains_parenthesised(p_infix(InfixOperator::Plus, p_var("a"), p_var("b"))));
  // Parentheses in a quantifier's list do not count, unlike the same filter inside a comprehension
  // above.
  EXPECT_FALSE(contains_parenthesised(p_atom(ParseQuantifier{
      ParseFilter{"x", SharedBox<ParseExpr>(p_paren(p_var("l"))), std::nullopt}, QuantifierKind::Any})));
}

// The parsed and analysed trees are independent inputs. Some cases pair trees that no single query
// would give, in order to reach the fallback to the analysed side.
struct NameCase {
  const char* written;
  ParseExpr parsed;
  Expression analysed;
  std::optional<std::string> expected;
};

// An item without parentheses gets no derived name. With them, the text of the parse tree is used
// first, and the analysed tree helps only where the parse tree has no text.
TEST(DeriveColumnName, FollowsTheNamingSteps) {
  std::vector<NameCase> cases;
  cases.push_back({"(a + b)", p_paren(p_infix(InfixOperator::Plus, p_var("a"), p_var("b"))),
                   binary(ArithmeticOp::Plus, var("a"), var("b")), "(a+b)"});
  cases.push_back({"a + b", p_infix(InfixOperator::Plus, p_var("a"), p_var("b")),
                   binary(ArithmeticOp::Plus, var("a"), var("b")), std::nullopt});
  // Parentheses around the subject are enough; they need not enclose the whole item.
  cases.push_back({"(n).name", p_prop(p_paren(p_var("n")), "name"), property(var("n"), "name"), "(n).name"});
  cases.push_back({"(x:Person:Admin)", p_paren(p_labels(p_var("x"), {"Person", "Admin"})),
                   general(AddLabels{box(var("x")), {"Person", "Admin"}}), "(x:Person:Admin)"});
  cases.push_back({"(1.0)", p_paren(p_lit(1.0)), lit(1.0), "(1)"});
  cases.push_back({"n.name", p_prop(p_var("n"), "name"), property(var("n"), "name"), std::nullopt});
  // Neither side helps: CASE has no text, and the analysed null is neither a property lookup nor a
  // label test.
  cases.push_back({"(CASE WHEN x THEN 1 END)", p_paren(case_when(p_var("x"), p_int(1))),
                   lit(NullV{}), std::nullopt});
  // Without text for the parse tree, the analysed subject names the lookup...
  cases.push_back({"(CASE WHEN x THEN n END).name", p_prop(p_paren(case_when(p_var("x"), p_var("n"))), "name"),
                   property(var("n"), "name"), "(n).name"});
  // ...and the analysed label test names a parenthesised label predicate.
  cases.push_back({"(CASE WHEN x THEN v END)", p_paren(case_when(p_var("x"), p_var("v"))),
                   general(AddLabels{box(var("v")), {"A", "B"}}), "(v:A:B)"});
  // The fallback to a label test needs at least one label. With the list empty there is no name,
  // where A and B gave (v:A:B).
  cases.push_back({"(CASE WHEN x THEN v END) without labels", p_paren(case_when(p_var("x"), p_var("v"))),
                   general(AddLabels{box(var("v")), {}}), std::nullopt});
  for (const auto& c : cases) EXPECT_EQ(derive_column_name(c.parsed, c.analysed), c.expected) << c.written;
}

}  // namespace
}  // namespace zarn::ql
