/*
 * Cuts hand-built clause lists into blocks and checks where the cuts fall, what each block holds
 * and which clause orders are refused. The trees come from helper functions instead of the parser,
 * so a case can state exactly the clauses it needs. Block counts show whether a clause was split
 * off or folded in, and clause_count shows how many written clauses a block accounts for. The last
 * test covers the expression and pattern walkers on their own, without segmenting anything.
 */
#include "core/engine/segment.h"

#include <gtest/gtest.h>

#include "base/engine_error.h"
#include "core/engine/segment_visitors.h"
#include "cypher_trees.h"

namespace zarn::engine {
namespace {

using namespace zarn::trees;

// Returns an empty string when segmentation succeeds. The rendered text starts with the error
// kind, which is why the table test puts "Invalid query: " in front of its expected messages.
std::string segment_error(const std::vector<Clause>& clauses) {
  try {
    segment_statement(clauses);
    return "";
  } catch (const EngineError& e) {
    return e.rendered();
  }
}

Expression count_of(std::string v) { return call("count", {var(std::move(v))}); }

TEST(SegmentStatement, ClauseOrderInsideABlock) {
  struct Case {
    const char* name;
    std::vector<Clause> clauses;
    const char* error;
  };
  // An empty error means the list must be accepted. Reading clauses are refused after a write in
  // the same block, but WITH closes the block, so the last case may MATCH after its CREATE. In the
  // "only optional match" case the WITH leaves the OPTIONAL MATCH alone in a second block, with
  // nothing to drive it.
  const Case cases[] = {
      {"match after create", {create({n("a")}), match({n("b")}), ret({var("b")})},
       "MATCH cannot appear after CREATE/MERGE/SET/DELETE in a single block"},
      {"optional match after set", {match({n("a")}), set({var("x")}), optional_match({n("b")}), ret({var("b")})},
       "OPTIONAL MATCH cannot appear after CREATE/MERGE/SET in a single block"},
      {"unwind after merge", {merge(n("a")), unwind(list({}), "x"), ret({var("x")})},
       "UNWIND cannot appear after CREATE/MERGE/SET in a single block"},
      {"call after delete", {match({n("a")}), del({var("a")}), fulltext_call()},
       "CALL cannot appear after CREATE/MERGE/SET/DELETE in a single block"},
      {"only optional match", {match({n("a")}), with({var("a")}), optional_match({n("b")})},
       "statement has no driver (MATCH/UNWIND/CALL) and no writes/return"},
      {"set after unwind", {unwind(list({}), "x"), set({var("x")})}, ""},
      {"with ends the block", {create({n("a")}), with({var("a")}), match({n("b")}), create({edge("a", "r", "b")})}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(segment_error(c.clauses), c.error[0] == '\0' ? "" : std::string("Invalid query: ") + c.error) << c.name;
  }
}

TEST(SegmentStatement, BuildsBlocks) {
  const auto one = segment_statement({match({n("a")}), create({n("b")}), ret({var("a"), var("b")})});
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].patterns.size(), 1u);
  EXPECT_EQ(one[0].writes.size(), 1u);
  EXPECT_TRUE(one[0].return_clause);
  // The RETURN is counted along with the MATCH and the CREATE.
  EXPECT_EQ(one[0].clause_count, 3u);

  // MATCH WHEREs of one block join with AND, across an UNWIND.
  const auto joined = segment_statement({match({n("a")}, eq(prop("a", "x"), lit(std::int64_t{1}))),
                                         unwind(list({}), "k"), match({n("b")}, eq(prop("b", "v"), var("k"))),
                                         ret({var("b")})});
  ASSERT_EQ(joined.size(), 1u);
  // The conditions are joined in clause order, the earlier one on the left. The comparison is on
  // trees, so swapped operands would fail.
  EXPECT_EQ(joined[0].where_, boolean(BooleanOp::And, eq(prop("a", "x"), lit(std::int64_t{1})),
                                      eq(prop("b", "v"), var("k"))));

  // A call forms its own block.
  const auto calls = segment_statement({match({n("a")}), fulltext_call(), ret({var("a")})});
  // The clauses before and after the call cannot share its block, so three clauses give three
  // blocks.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[1].calls.size(), 1u);
  EXPECT_EQ(calls[1].clause_count, 1u);

  // A MATCH after an OPTIONAL MATCH starts a block that sees every
  // variable; the cut consumes no clause.
  const auto after_optional =
      segment_statement({match({n("a")}), optional_match({n("b")}), match({n("c")}), ret({var("c")})});
  ASSERT_EQ(after_optional.size(), 2u);
  EXPECT_EQ(after_optional[0].optional_matches.size(), 1u);
  ASSERT_TRUE(after_optional[0].with_clause);
  EXPECT_EQ(after_optional[0].with_clause->exprs, std::vector<Expression>{var("*")});
  EXPECT_EQ(after_optional[0].clause_count + after_optional[1].clause_count, 4u);
  EXPECT_EQ(after_optional[1].patterns.size(), 1u);

  const auto two = segment_statement({create({n("a")}), with({var("a")}), match({n("b")}), create({n("c")})});
  ASSERT_EQ(two.size(), 2u);
  EXPECT_TRUE(two[0].with_clause);
  // The WITH belongs to the block it closes, so the second block counts just its MATCH and CREATE.
  EXPECT_EQ(two[1].clause_count, 2u);
}

TEST(SegmentStatement, PushesReturnLimitBeforeAGroupingOptionalMatch) {
  // The statement is MATCH (p), OPTIONAL MATCH (p)-[r]->(f), WITH p, count(f) AS c, RETURN p, c
  // LIMIT 5. OPTIONAL MATCH keeps every p and the grouping gives one row per p, so five values of
  // p are enough for five result rows. The limit can then be applied before the optional part is
  // expanded.
  ReturnClause limited = return_of({var("p"), var("c")});
  limited.limit = Limit{lit(std::int64_t{5})};
  const std::vector<Clause> clauses{match({n("p")}), optional_match({edge("p", "r", "f")}),
                                    with({var("p"), alias(count_of("f"), "c")}), limited};
  const auto blocks = segment_statement(clauses);
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[0].patterns.size(), 1u);
  ASSERT_TRUE(blocks[0].with_clause);
  // The first block ends in an added WITH that passes on p and carries the limit. The written WITH
  // closes the second block, and the RETURN keeps its own limit in the third.
  EXPECT_EQ(blocks[0].with_clause->exprs, std::vector<Expression>{var("p")});
  EXPECT_EQ(blocks[0].with_clause->limit, limited.limit);
  EXPECT_TRUE(blocks[1].patterns.empty());
  EXPECT_EQ(blocks[1].optional_matches.size(), 1u);
  EXPECT_EQ(blocks[1].with_clause->exprs.size(), 2u);
  EXPECT_EQ(blocks[2].return_clause, limited);

  ReturnClause ordered = limited;
  // Sorting by c needs the count of every group before the first five are known, so the limit must
  // not move and the usual two blocks remain.
  ordered.order_by.push_back(SortItem{var("c"), SortOrder::Desc});
  EXPECT_EQ(segment_statement({clauses[0], clauses[1], clauses[2], ordered}).size(), 2u);
  // Without a LIMIT there is nothing to push.
  EXPECT_EQ(segment_statement({clauses[0], clauses[1], clauses[2], ret({var("p"), var("c")})}).size(), 2u);
}

TEST(SegmentStatement, FoldsAReturnIntoAPlainWithBlock) {
  // Builds MATCH (n) CREATE (m) WITH m, item RETURN item. One block means the RETURN was folded
  // into the WITH block; two mean it was kept apart.
  const auto fold = [](Expression with_item, Expression return_item) {
    return segment_statement({match({n("n")}), create({n("m")}), with({var("m"), std::move(with_item)}),
                              ret({std::move(return_item)})});
  };
  const auto folded = fold(var("n"), plus(prop("n", "x"), lit(std::int64_t{1})));
  ASSERT_EQ(folded.size(), 1u);
  EXPECT_TRUE(folded[0].with_clause);
  EXPECT_TRUE(folded[0].return_clause);
  EXPECT_EQ(folded[0].clause_count, 4u);

  // The alias v is used inside a larger expression here, which prevents the fold. Returning v by
  // itself, as in the last check, is allowed.
  EXPECT_EQ(fold(alias(prop("n", "x"), "v"), plus(var("v"), lit(std::int64_t{1}))).size(), 2u);  // nested alias
  EXPECT_EQ(fold(alias(count_of("n"), "c"), var("c")).size(), 2u);                               // aggregate
  // The WITH does not project this name, so the RETURN stays in its own block.
  EXPECT_EQ(fold(var("n"), var("unprojected")).size(), 2u);
  EXPECT_EQ(fold(alias(prop("n", "x"), "v"), var("v")).size(), 1u);
}

TEST(SegmentVisitors, FreeVariablesAndNameReferences) {
  NameSet free;
  // [x IN xs WHERE x > y | x.k] reads xs and y.
  const Expression comprehension = list_comp("x", var("xs"), eq(var("x"), var("y")), prop("x", "k"));
  EXPECT_TRUE(expr_free_variables(comprehension, free, {}));
  EXPECT_EQ(free, (NameSet{"xs", "y"}));
  // An EXISTS subquery gives false even when it returns only a literal, so a caller has to look at
  // the result as well as the collected names.
  EXPECT_FALSE(expr_free_variables(exists({ret({lit(true)})}), free, {}));

  EXPECT_TRUE(expr_references_name(comprehension, "y"));
  // The comprehension binds x itself, so its uses inside do not refer to an outer x.
  EXPECT_FALSE(expr_references_name(comprehension, "x"));
  EXPECT_FALSE(expr_references_name(prop("n", "k"), "k"));  // a property key is no variable
  EXPECT_TRUE(expr_has_aggregate(plus(lit(std::int64_t{1}), call("COLLECT", {var("n")}))));
  EXPECT_FALSE(expr_has_aggregate(call("size", {var("n")})));
  // With the flag set, a variable that is merely renamed does not count as a nested use; as an
  // operand of a sum it does.
  EXPECT_FALSE(expr_uses_names_nested(alias(var("v"), "w"), {"v"}, true));
  EXPECT_TRUE(expr_uses_names_nested(plus(var("v"), lit(std::int64_t{1})), {"v"}, true));
  EXPECT_TRUE(expr_has_list_comprehension(call("f", {var("a"), list({comprehension})})));
  EXPECT_FALSE(expr_has_list_comprehension(call("f", {var("a")})));
  EXPECT_EQ(pattern_variables({edge("a", "r", "b"), n("c")}), (NameSet{"a", "b", "c", "r"}));
  EXPECT_EQ(literal_number(PrimV(std::int64_t{3}))->mark, NumberMark::Integer);
  EXPECT_EQ(literal_number(PrimV(2.5))->value, 2.5);
  // Text that looks like a number is not converted, so the string "3" gives no value.
  EXPECT_FALSE(literal_number(PrimV(std::string("3"))));
}

}  // namespace
}  // namespace zarn::engine
