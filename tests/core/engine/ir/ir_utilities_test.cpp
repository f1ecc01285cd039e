// Bound-variable substitution, literal quoting, CREATE merging, FNV-1a,
// range bounds and name-set union.
#include "core/engine/ir/ir_utilities.h"

#include <gtest/gtest.h>

#include "base/engine_error.h"
#include "core/engine/ir/range_bounds.h"
#include "cypher_expr.h"
#include "ql/ast/debug_text.h"

namespace zarn::engine::ir {
namespace {

using testing::cypher_expr;

// Each test calls helpers on small inputs and compares whole results, with empty or missing input
// among the cases for most of them. Expressions come from parsed Cypher or are built by hand.
// texts flattens a list of expressions into one string, with "; " after each item, so that a
// substitution over several items is compared at once. bounds runs a full parse to get real range
// expressions and passes both ends through range_bound_int.
std::string texts(const std::vector<ql::Expression>& list) {
  std::string out;
  for (const auto& e : list) out += ql::debug_expression(e) + "; ";
  return out;
}

TEST(IrUtilities, SubstituteBoundVars) {
  const BoundExpressions bound{{"x", cypher_expr("2 * a")}};
  const std::vector<ql::Expression> list{cypher_expr("x"), cypher_expr("b + 1"), cypher_expr("b + x"),
                                         cypher_expr("[x IN l | x]"), cypher_expr("n.x")};
  // A list item that is just x gets the alias x along with its replacement, so its column keeps
  // the name; inside b + x the replacement goes in without an alias.
  const std::string doubled = "ArithmeticE(Mul(ValueE(IntV(2)), VarE(\"a\")))";
  EXPECT_EQ(texts(substitute_bound_vars(list, bound)),
            "AliasE(Alias(" + doubled + ", \"x\")); ArithmeticE(Plus(VarE(\"b\"), ValueE(IntV(1)))); "
            "ArithmeticE(Plus(VarE(\"b\"), " + doubled + ")); " +
                // The iterator shadows x; a property key named x is no variable.
                ql::debug_expression(list[3]) + "; " + ql::debug_expression(list[4]) + "; ");
  EXPECT_EQ(substitute_bound_vars(list, {}), list);
}

TEST(IrUtilities, QuotingCreateMergingAndHash) {
  EXPECT_EQ(quote_sql_string_list({"it's", "", "a''b"}), (std::vector<std::string>{"'it''s'", "''", "'a''''b'"}));
  EXPECT_TRUE(quote_sql_string_list({}).empty());

  std::vector<ql::PathPattern> pending(2);
  std::vector<ql::Clause> clauses;
  flush_pending_create(pending, clauses);
  // The first flush empties pending, so the second has nothing to turn into a clause and the count
  // stays at one.
  flush_pending_create(pending, clauses);
  ASSERT_EQ(clauses.size(), 1u);
  EXPECT_EQ(std::get<ql::CreateClause>(clauses[0]).patterns.size(), 2u);
  EXPECT_TRUE(pending.empty());

  // The end marker goes into the hash too, so this number differs from plain FNV-1a over the three
  // bytes.
  EXPECT_EQ(fnv1a_hash_str(kFnv1aOffsetBasis, "abc"), 18165309246051714780ull);
  // The end marker keeps "ab" + "c" apart from "a" + "bc".
  EXPECT_NE(fnv1a_hash_str(fnv1a_hash_str(kFnv1aOffsetBasis, "ab"), "c"),
            fnv1a_hash_str(fnv1a_hash_str(kFnv1aOffsetBasis, "a"), "bc"));
}

// The bounds of the relationship range written in `pattern`, e.g. "*2..5".
std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>> bounds(std::string_view range) {
  auto statements = ql::parse_and_analyze("MATCH (a)-[r" + std::string(range) + "]->(b) RETURN a");
  if (!statements) throw std::runtime_error(statements.error());
  const auto& match = std::get<ql::MatchClause>(std::get<ql::QueryStatement>(statements->front()).clauses[0]);
  // Nodes and relationships alternate in the pattern: (a) is at 0, the relationship at 1, (b) at
  // 2.
  const auto& relation = std::get<ql::RelationPattern>(match.pattern[0].pattern[1]);
  return {range_bound_int(relation.range->start), range_bound_int(relation.range->end)};
}

TEST(IrUtilities, RangeBounds) {
  using Bounds = std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>>;
  EXPECT_EQ(bounds("*2..5"), Bounds(2, 5));
  // The lower bound of 1 is already in the parsed range: range_bound_int gives nothing for a
  // missing bound, as the last check of this test shows.
  EXPECT_EQ(bounds("*..5"), Bounds(1, 5));
  EXPECT_EQ(bounds("*3.."), Bounds(3, std::nullopt));
  // A bound known only at run time is refused, not dropped (which would
  // widen the match to any length).
  const std::pair<ql::Expression, std::string_view> refused[] = {
      {ql::Expression(ql::ParameterE{"max"}), "Range bound must be an integer literal; got $max"},
      {ql::Expression(ql::PrimV(1.5)), "Range bound must be an integer literal; got 1.5"},
      {ql::Expression(ql::ArithmeticExpr{ql::ArithmeticOp::Neg, ql::Expression(ql::PrimV(std::int64_t{2})), std::nullopt}),
       "Range bound must not be negative; got -2"},
  };
  for (const auto& [bound, message] : refused) {
    try {
      range_bound_int(Box<ql::Expression>(bound));
      // Reached when the call returns instead of throwing; without it an accepted bound would pass
      // unnoticed.
      ADD_FAILURE() << message;
    } catch (const EngineError& e) {
      EXPECT_EQ(e.kind(), ErrorKind::InvalidQuery);
      EXPECT_EQ(e.message(), message);
    }
  }
  EXPECT_EQ(range_bound_int(std::nullopt), std::nullopt);
}

TEST(IrUtilities, UnionNameSets) {
  const NameSet a{"a", "b"};
  const NameSet b{"b", "c"};
  EXPECT_EQ(union_name_sets(a, b), (NameSet{"a", "b", "c"}));
  // The union is a new set: the left operand is not extended in place.
  EXPECT_EQ(a, (NameSet{"a", "b"}));
}

}  // namespace
}  // namespace zarn::engine::ir
