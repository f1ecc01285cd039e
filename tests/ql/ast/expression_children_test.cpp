// The one child list of the analysed tree: source order, named property
// keys left out, property lists handed over whole or entry by entry, a
// mutable form that rewrites in place, and a walk that takes any depth.

#include "ql/ast/expression_children.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "ql/analyzer/analyzed_parse.h"
#include "tree_builders.h"

namespace zarn::ql {
namespace {

using namespace zarn::ql::testing;

// The first RETURN item of the text, without its alias.
Expression returned_expression(std::string_view text) {
  auto statements = parse_and_analyze(text);
  EXPECT_TRUE(statements) << text;
  if (!statements) return Expression();
  const auto& clauses = std::get<QueryStatement>(statements->front()).clauses;
  Expression item = std::get<ReturnClause>(clauses.back()).exprs.front();
  if (auto* alias = std::get_if<Alias>(&item.node)) return Expression(*alias->expr);
  return item;
}

// Variables by name, integers by value, anything else as "?".
std::string label(const Expression& e) {
  if (const auto* v = std::get_if<VarE>(&e.node)) return v->name;
  if (const auto* p = std::get_if<PrimV>(&e.node); p != nullptr && std::holds_alternative<std::int64_t>(*p))
    return std::to_string(std::get<std::int64_t>(*p));
  return "?";
}

std::string children_of(const Expression& e) {
  std::string out;
  for_each_child(e, [&](const Expression& child) { out += (out.empty() ? "" : " ") + label(child); });
  return out;
}

TEST(ExpressionChildren, DirectChildrenInSourceOrder) {
  struct Case {
    std::string_view text, children;
  };
  const Case cases[] = {
      {"WITH 1 AS a, 2 AS b RETURN a + b", "a b"},
      {"WITH {} AS n RETURN n.key", "n"},  // a named key is not a child
      {"WITH 1 AS a, 2 AS b RETURN {x: a, y: b}", "a b"},
      {"WITH 1 AS a, 2 AS b, 3 AS c RETURN CASE a WHEN 1 THEN b ELSE c END", "a 1 b c"},
      {"WITH 1 AS a, 2 AS b RETURN coalesce(a, b)", "a b"},
      {"WITH [1] AS l, 1 AS y RETURN [x IN l WHERE x > 0 | y]", "l ? y"},
      {"WITH [1] AS l RETURN l[0..2]", "l 0 2"},
      {"RETURN 1", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(children_of(returned_expression(c.text)), c.children) << c.text;
}

TEST(ExpressionChildren, PropertyListsGoWholeToTheirOwnVisitor) {
  Expression map = returned_expression("WITH 1 AS a, 2 AS b RETURN {x: a, y: b}");
  int expressions = 0;
  std::size_t entries = 0;
  visit_children(
      map, [&](Expression&) { ++expressions; }, [&](std::vector<MapEntry>& list) { entries += list.size(); });
  EXPECT_EQ(expressions, 0);
  EXPECT_EQ(entries, 2u);
}

TEST(ExpressionChildren, MutableChildrenAreRewrittenInPlace) {
  Expression sum = binary(ArithmeticOp::Plus, var("a"), binary(ArithmeticOp::Mul, var("b"), var("c")));
  for_each_child(sum, [](Expression& child) {
    if (std::holds_alternative<VarE>(child.node)) child = int_lit(7);
  });
  EXPECT_EQ(sum, binary(ArithmeticOp::Plus, int_lit(7), binary(ArithmeticOp::Mul, var("b"), var("c"))));
}

TEST(ExpressionChildren, WalkTakesAnyDepthAndStops) {
  constexpr int kTerms = 100000;
  Expression chain = int_lit(0);
  for (int i = 1; i < kTerms; ++i) chain = binary(ArithmeticOp::Plus, std::move(chain), int_lit(i));
  int nodes = 0;
  EXPECT_TRUE(walk_expression(chain, [&](const Expression&) {
    ++nodes;
    return WalkStep::Continue;
  }));
  EXPECT_EQ(nodes, 2 * kTerms - 1);
  std::string first_leaves;
  EXPECT_FALSE(walk_expression(chain, [&](const Expression& e) {
    if (!std::holds_alternative<PrimV>(e.node)) return WalkStep::Continue;
    first_leaves += label(e) + " ";
    return first_leaves.size() >= 4 ? WalkStep::Stop : WalkStep::Continue;
  }));
  EXPECT_EQ(first_leaves, "0 1 ");  // pre-order, left to right
}

}  // namespace
}  // namespace zarn::ql
