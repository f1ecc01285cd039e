/*
 * Checks that analysed trees and statements behave as plain values: copies equal their source,
 * changes to a copy stay in it, and equality follows structure. Shared samples feed the copy
 * tests, with one expression for each shape worth covering and a small query used in subqueries
 * and unions. Debug text serves as a second witness next to operator==, both to compare a copy
 * with its source and to detect a change in the source. A separate test assigns to a node from
 * inside its own tree.
 */
#include "ql/ast/syntax_tree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "ql/ast/debug_text.h"
#include "ql/ast/statement.h"
#include "ql/ast/tree_builders.h"

namespace zarn::ql {
namespace {

using namespace zarn::ql::testing;

// The variable is always set here and the property list starts empty; sample_query adds a property
// to b afterwards.
NodePattern node(std::string var, std::vector<std::string> labels = {}) {
  return NodePattern{std::move(var), std::move(labels), {}};
}

// Leaves the path itself without a variable.
PathPattern path(std::vector<PatternAtom> atoms) { return PathPattern{std::nullopt, std::move(atoms)}; }

// MATCH (a)-[r:T*1..]->(b {k: 1}) WHERE a.x = 1 RETURN a
std::vector<Clause> sample_query() {
  // The lower bound of *1.. is 1, and nullopt stands for the open upper end.
  RelationPattern rel{Direction::RightD, "r", {"T"}, Range{box(int_lit(1)), std::nullopt}, {}};
  NodePattern b = node("b");
  b.properties.push_back({"k", int_lit(1)});
  std::vector<Clause> clauses;
  clauses.push_back(MatchClause{{path({node("a"), rel, b})},
                                Where{binary(ComparisonOp::Equals, property(var("a"), "x"), int_lit(1))}});
  ReturnClause ret;
  ret.exprs.push_back(var("a"));
  clauses.push_back(std::move(ret));
  return clauses;
}

// Every variant at least once, children of several shapes.
std::vector<Expression> sample_expressions() {
  // Bare variables appear here just as children, never as an entry of their own, so the coverage
  // check in the copy test leaves VarE out.
  std::vector<Expression> out;
  out.push_back(binary(StringOp::ConcatString, str_lit("a"), str_lit("b")));
  out.push_back(binary(ListOp::ConcatList, lit(std::vector<std::int64_t>{1}), lit(std::vector<double>{2.5})));
  out.push_back(lit(std::vector<std::string>{"x", "y"}));
  out.push_back(ListV{[] {
    std::vector<Expression> v;
    v.push_back(int_lit(1));
    v.push_back(var("x"));
    return v;
  }()});
  out.push_back(ListComprehension{ComprehensionIterator{"x", box(var("l"))}, box(lit(true)), std::nullopt});
  // This alternative is held through a Box, as is the existential subquery at the end, so copying
  // has to go through that box too.
  out.push_back(Box<PatternComprehension>(PatternComprehension{
      "p", {node("a"), RelationPattern{Direction::AnyD, std::nullopt, {}, std::nullopt, {}}, node("b")},
      Where{var("c")}, box(var("p"))}));
  // SCase carries the value being compared, here x, while GCase in the next entry has a condition
  // in each branch instead.
  out.push_back(CaseExpr{SCase{box(var("x")), {When{box(int_lit(1)), box(str_lit("one"))}}, box(lit(NullV{}))}});
  out.push_back(CaseExpr{GCase{{When{box(lit(true)), box(int_lit(2))}}, box(lit(NullV{}))}});
  out.push_back(Alias{box(var("n")), "m"});
  out.push_back(unary(ComparisonOp::IsNull, var("x")));
  out.push_back(unary(BooleanOp::Not, var("x")));
  out.push_back(binary(ArithmeticOp::Pow, int_lit(2), lit(0.5)));
  out.push_back(function("count", {}, true));
  out.push_back(general(ListSlice{box(var("l")), Range{std::nullopt, box(int_lit(2))}}));
  out.push_back(general(RemoveLabels{box(var("n")), {"A"}}));
  out.push_back(param("p"));
  out.push_back(ArithFoldError{TypcheckError{"bad"}});
  out.push_back(MapE{[] {
    std::vector<MapEntry> entries;
    entries.push_back({"k", int_lit(1)});
    return entries;
  }()});
  out.push_back(PatternPredicate{{node("a"), RelationPattern{Direction::LeftD, {}, {}, {}, {}}, node("b")}});
  out.push_back(Box<ExistentialBody>(ExistentialBody{RegularQuery{sample_query()}}));
  return out;
}

TEST(SyntaxTreeCopy, CopiesEqualTheirSourceAndAreIndependent) {
  const std::vector<Expression> sources = sample_expressions();
  // One flag per alternative of the variant, all false at first; the index of each sample's node
  // selects its flag.
  std::vector<bool> seen(std::variant_size_v<Expression::Variant>);
  for (const auto& source : sources) {
    seen[source.node.index()] = true;
    Expression copy = source;
    EXPECT_EQ(copy, source) << debug_expression(source);
    // Text can tell apart what equality does not, such as -0.0 and 0.0, so both are compared.
    EXPECT_EQ(debug_expression(copy), debug_expression(source));
    copy = var("changed");  // the old copy is torn down here
    // No sample is a variable, so the new value must differ from each source; the source must also
    // have outlived the teardown of its copy.
    EXPECT_NE(copy, source);
  }
  for (std::size_t i = 0; i < seen.size(); ++i) {
    // An alternative added to the variant without a sample fails here under its own name. The
    // casts rely on ExpressionKind listing its values in the order of the variant's alternatives.
    if (i != static_cast<std::size_t>(ExpressionKind::VarE)) {
      EXPECT_TRUE(seen[i]) << expression_kind_name(static_cast<ExpressionKind>(i));
    }
  }
}

TEST(SyntaxTreeCopy, ChangingADeepPartOfTheCopyLeavesTheSourceAlone) {
  const Expression source = Box<ExistentialBody>(ExistentialBody{RegularQuery{sample_query()}});
  // Taken before the copy exists and compared after its destruction, so damage from either the
  // edits or the teardown would show.
  const std::string before = debug_expression(source);
  {
    Expression copy = source;
    auto& query = std::get<RegularQuery>(std::get<Box<ExistentialBody>>(copy.node)->node);
    auto& match = std::get<MatchClause>(query.clauses[0]);
    // First clause, first path, first atom: the node a is renamed to z, several levels below the
    // boxed body.
    std::get<NodePattern>(match.pattern[0].pattern[0]).var = "z";
    match.where_.reset();
    EXPECT_NE(copy, source);
  }  // the copy is destroyed
  EXPECT_EQ(debug_expression(source), before);
}

TEST(SyntaxTreeEquality, ComparesStructurally) {
  EXPECT_EQ(binary(ArithmeticOp::Plus, var("a"), int_lit(1)), binary(ArithmeticOp::Plus, var("a"), int_lit(1)));
  EXPECT_NE(binary(ArithmeticOp::Plus, var("a"), int_lit(1)), binary(ArithmeticOp::Minus, var("a"), int_lit(1)));
  EXPECT_NE(binary(ArithmeticOp::Plus, var("a"), int_lit(1)), binary(ArithmeticOp::Plus, var("a"), int_lit(2)));
  EXPECT_NE(var("a"), param("a"));                          // same payload, other variant
  EXPECT_NE(int_lit(1), lit(1.0));                          // IntV is not FloatV
  EXPECT_NE(function("f", {}, false), function("f", {}, true));
  EXPECT_NE(function("f", {}), function("f", [] {
              std::vector<Expression> args;
              args.push_back(int_lit(1));
              return args;
            }()));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Follows floating-point comparison, where NaN differs from itself; this holds inside a list as
  // well.
  EXPECT_NE(lit(nan), lit(nan));
  EXPECT_NE(lit(std::vector<double>{nan}), lit(std::vector<double>{nan}));
  // Equal as numbers, although debug_expression prints them differently.
  EXPECT_EQ(lit(-0.0), lit(0.0));
  EXPECT_TRUE(expression_eq(general(ListSlice{box(var("l")), Range{}}), general(ListSlice{box(var("l")), Range{}})));
  // An open start and an explicit 0 are different trees; equality does not normalise bounds.
  EXPECT_FALSE(expression_eq(general(ListSlice{box(var("l")), Range{}}),
                             general(ListSlice{box(var("l")), Range{box(int_lit(0)), std::nullopt}})));
}

TEST(SyntaxTreeAssign, AChildCanReplaceItsParent) {
  Expression e = binary(ArithmeticOp::Plus, binary(ArithmeticOp::Mul, var("a"), var("b")), var("c"));
  Expression expected = binary(ArithmeticOp::Mul, var("a"), var("b"));
  // The right side lives inside the tree being replaced. Assignment must take its value out before
  // the old tree is destroyed, or it would read freed memory. (a * b) + c becomes a * b.
  e = std::move(*std::get<ArithmeticExpr>(e.node).left);
  EXPECT_EQ(e, expected);
  // The first star opens the optional right operand and the second its box. Here the child is
  // copied while its parent is being overwritten.
  e = **std::get<ArithmeticExpr>(e.node).right;  // copy-assign from a child
  EXPECT_EQ(e, var("b"));
}

TEST(StatementCopy, CopiesCommandsAndUnions) {
  UnionStatement u{sample_query(), {UnionPart{sample_query(), false}, UnionPart{sample_query(), true}}};
  const Statement source = u;
  Statement copy = source;
  EXPECT_EQ(copy, source);
  // Flips one flag in the last part and nothing else, so equality must look at how the parts are
  // joined and not just at their clauses.
  std::get<UnionStatement>(copy).parts[1].all = false;
  EXPECT_NE(copy, source);

  ShowCommand show{ShowProjection{{var("surface")}, false, {SortItem{var("surface"), SortOrder::Desc}},
                                  std::nullopt, int_lit(5)},
                   YieldAll{}, binary(ComparisonOp::Equals, var("status"), str_lit("ok"))};
  // The command is wrapped twice, first in Command and then in Statement, so copying and comparing
  // pass through both variants.
  const Statement command = Command{show};
  EXPECT_EQ(Statement(command), command);
  EXPECT_NE(command, Statement(Command{ShowCommand{}}));
}

}  // namespace
}  // namespace zarn::ql
