/*
 * Pins the exact text that debug_expression, debug_clause and debug_path_pattern give for small
 * trees. The trees are put together by hand or with the builders, without a parser, so a mismatch
 * points at the rendering or at a builder. Expressions go as pairs of tree and text into one table
 * that a loop compares at the end. Clauses are compared one by one, and the text of a path is
 * reused inside the text of the MATCH that holds it.
 */
#include "ql/ast/debug_text.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "ql/ast/tree_builders.h"

namespace zarn::ql {
namespace {

using namespace zarn::ql::testing;

struct DebugCase {
  Expression tree;
  std::string expected;
};

TEST(DebugExpression, RendersVariantsByName) {
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<DebugCase> cases;
  // Takes the tree by value and moves it into the table, so a case can be written as one call with
  // a temporary.
  const auto add = [&cases](Expression e, std::string expected) { cases.push_back({std::move(e), std::move(expected)}); };
  add(var("n"), R"(VarE("n"))");
  add(int_lit(-7), "ValueE(IntV(-7))");
  add(lit(NullV{}), "ValueE(NullV)");
  add(lit(false), "ValueE(BoolV(false))");
  add(str_lit("a\"b\\c\n\x01"), R"(ValueE(StringV("a\"b\\c\n\u{1}")))");
  add(lit(std::vector<bool>{true, false}), "ValueE(BoolListV([true, false]))");
  add(lit(std::vector<std::int64_t>{1, 2}), "ValueE(IntListV([1, 2]))");
  add(lit(std::vector<double>{1.0, 0.5}), "ValueE(FloatListV([1.0, 0.5]))");
  add(lit(std::vector<std::string>{"a"}), R"(ValueE(StringListV(["a"])))");
  // An empty list must still name its element type, which the brackets alone could not show.
  add(lit(std::vector<std::string>{}), "ValueE(StringListV([]))");
  add(function("f", [] {
        std::vector<Expression> args;
        args.push_back(var("x"));
        return args;
      }()), R"(FunctionE { name: "f", args: [VarE("x")], distinct: false })");
  add(param("p"), R"(ParameterE("p"))");
  add(unary(BooleanOp::Not, var("a")), R"(BooleanOpE(Not(VarE("a"))))");
  add(unary(ComparisonOp::IsNotNull, var("a")), R"(ComparisonOpE(IsNotNull(VarE("a"))))");
  add(binary(ArithmeticOp::Plus, var("a"), int_lit(1)), R"(ArithmeticE(Plus(VarE("a"), ValueE(IntV(1)))))");
  add(binary(StringOp::ConcatString, var("a"), var("b")), R"(StringOpE(ConcatString(VarE("a"), VarE("b"))))");
  // A missing bound is written Unbound and a present one is wrapped in Bound, so l[..2] shows both
  // forms at once.
  add(general(ListSlice{box(var("l")), Range{std::nullopt, box(int_lit(2))}}),
      R"(GeneralOpE(ListSlice(VarE("l"), Range { start: Unbound, end: Bound(ValueE(IntV(2))) })))");
  // The property builder wraps the key in a variable node, which is why the key prints as
  // VarE("name") and not as a plain string.
  add(property(var("n"), "name"), R"(GeneralOpE(PropertyAccess(VarE("n"), VarE("name"))))");
  add(general(AddLabels{box(var("n")), {"A", "B"}}), R"(GeneralOpE(AddLabels(VarE("n"), ["A", "B"])))");
  add(Alias{box(var("n")), "m"}, R"(AliasE(Alias(VarE("n"), "m")))");
  add(MapE{[] {
        std::vector<MapEntry> entries;
        entries.push_back({"k", int_lit(1)});
        return entries;
      }()}, R"(MapE([("k", ValueE(IntV(1)))]))");
  add(ListV{}, "ListE(ListV([]))");
  add(ArithFoldError{DivisionByZero{}}, "ErrorE(DivisionByZero)");
  add(ArithFoldError{TypcheckError{"bad"}}, R"(ErrorE(TypcheckError("bad")))");
  add(CaseExpr{GCase{{When{box(lit(true)), box(int_lit(2))}}, box(lit(NullV{}))}},
      "CaseE(GCase { when: [When { predicate_or_value: ValueE(BoolV(true)), result: ValueE(IntV(2)) }], "
      "else_: ValueE(NullV) })");
  // The absent condition prints as None and the present transform as Some(...), whereas the
  // iterator's expression, which is not optional, has no wrapper.
  add(ListComprehension{ComprehensionIterator{"x", box(var("l"))}, std::nullopt, box(var("x"))},
      R"(ListComprehensionE(ListComprehension { iterator: Iterator { var: "x", expression: VarE("l") }, )"
      R"(condition: None, transform: Some(VarE("x")) }))");
  // Floats: positional with a fractional digit from 1e-4 up to 1e16, else exponent form.
  add(lit(1.0), "ValueE(FloatV(1.0))");
  // The sign of zero must survive in the text, although tree equality treats -0.0 and 0.0 as the
  // same.
  add(lit(-0.0), "ValueE(FloatV(-0.0))");
  // The smallest power of ten still written positionally; 1.5e-5 in the next case falls below it
  // and takes the exponent form.
  add(lit(0.0001), "ValueE(FloatV(0.0001))");
  add(lit(1.5e-5), "ValueE(FloatV(1.5e-5))");
  add(lit(123456789012345.0), "ValueE(FloatV(123456789012345.0))");
  // The first value past the positional range. The mantissa gets no ".0" and the exponent no plus
  // sign, unlike what printf would give.
  add(lit(1e16), "ValueE(FloatV(1e16))");
  add(lit(-2.5e300), "ValueE(FloatV(-2.5e300))");
  add(lit(std::numeric_limits<double>::quiet_NaN()), "ValueE(FloatV(NaN))");
  add(lit(inf), "ValueE(FloatV(inf))");
  add(lit(-inf), "ValueE(FloatV(-inf))");
  // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run reports all
  // differing cases.
  for (const auto& c : cases) EXPECT_EQ(debug_expression(c.tree), c.expected);
}

TEST(DebugClause, RendersPatternsAndClauseFields) {
  // Stands for (a:A)-[:T*1..]->(): one path whose middle atom has a lower bound of 1 and no upper
  // bound, between a named node and an empty one.
  const PathPattern path{std::nullopt,
                         {NodePattern{"a", {"A"}, {}},
                          RelationPattern{Direction::RightD, std::nullopt, {"T"}, Range{box(int_lit(1)), std::nullopt}, {}},
                          NodePattern{std::nullopt, {}, {}}}};
  const std::string path_text =
      R"(Pattern { var: None, pattern: [NodePattern { var: Some("a"), labels: ["A"], properties: [] }, )"
      R"(RelationPattern { direction: RightD, var: None, type_: ["T"], )"
      R"(range: Some(Range { start: Bound(ValueE(IntV(1))), end: Unbound }), properties: [] }, )"
      R"(NodePattern { var: None, labels: [], properties: [] }] })";
  EXPECT_EQ(debug_path_pattern(path), path_text);

  // The inner braces make a list of one path, so path_text appears once between the brackets of
  // the pattern field.
  EXPECT_EQ(debug_clause(OptionalMatchClause{MatchClause{{path}, Where{var("x")}}}),
            "OptionalMatch { match_: Match { pattern: [" + path_text + R"(], where_: Some(Where(VarE("x"))) } })");

  // The fields left unset here are checked through their defaults: distinct must print as false
  // and skip as None.
  ReturnClause ret;
  ret.exprs.push_back(Alias{box(var("a")), "b"});
  ret.order_by.push_back(SortItem{var("b"), SortOrder::Desc});
  ret.limit = Limit{int_lit(3)};
  EXPECT_EQ(debug_clause(ret),
            R"(Return { exprs: [AliasE(Alias(VarE("a"), "b"))], distinct: false, )"
            R"(order_by: [SortItem { expr: VarE("b"), order: Desc }], skip: None, limit: Some(Limit(ValueE(IntV(3)))) })");

  EXPECT_EQ(debug_clause(UnwindClause{var("l"), "x"}), R"(Unwind { expr: VarE("l"), as_var: "x" })");
  // A clause with a single list prints it directly in parentheses, without a field name, unlike
  // Unwind above.
  EXPECT_EQ(debug_clause(DetachDeleteClause{{var("n")}}), R"(DetachDelete([VarE("n")]))");

  // Neither the Box around the body nor the Clause around the DELETE leaves a trace in the text.
  const Expression exists = Box<ExistentialBody>(ExistentialBody{RegularQuery{{Clause{DeleteClause{{var("n")}}}}}});
  EXPECT_EQ(debug_expression(exists), R"(ExistentialSubqueryE(RegularQuery([Delete([VarE("n")])])))");
}

}  // namespace
}  // namespace zarn::ql
