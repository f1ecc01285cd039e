/*
 * Checks a pass that joins neighbouring MATCH clauses into one and neighbouring CREATE clauses
 * into one, and leaves the other clauses where they were. The inputs are trees written with the
 * zarn::trees builders and the results are compared by value, so no parser takes part. The first
 * tests call the pass on a bare clause list; the last enters through whole statements, to show
 * that the lists nested in UNION and EXPLAIN are reached as well.
 */
#include "core/engine/cypher_normalize.h"

#include <gtest/gtest.h>

#include "cypher_trees.h"
#include "ql/ast/debug_text.h"

namespace zarn::engine {
namespace {

using namespace zarn::trees;

// Each number is the enumerator value of a clause's kind and is followed by a space, so expected
// strings end in one. Reordering that enum changes the strings below, where 0 is MATCH, 1 OPTIONAL
// MATCH, 3 CREATE and 5 SET.
std::string kinds(const std::vector<Clause>& clauses) {
  std::string out;
  for (const Clause& c : clauses) out += std::to_string(static_cast<int>(clause_kind(c))) + " ";
  return out;
}

TEST(NormalizeClauses, MergesMatchRunsWithSeparatorsAfterRelationshipClauses) {
  const auto out = normalize_clauses({
      match({n("a")}),
      match({n("b")}, eq(prop("b", "x"), lit(std::int64_t{1}))),
      match({edge("c", "r", "d")}, eq(prop("c", "y"), lit(std::int64_t{2}))),
      match({edge("e", "s", "f")}, eq(prop("e", "z"), lit(std::int64_t{3}))),
      ret({var("a")}),
  });
  // Four MATCH clauses shrink to one and RETURN stays, which makes two. The assertion stops the
  // test before the accesses below could read a missing clause.
  ASSERT_EQ(out.size(), 2u);
  const auto& merged = std::get<MatchClause>(out[0]);
  // (a), (b), (c)-[r]->(d), separator, (e)-[s]->(f): only the relationship
  // clause that is not last is followed by an empty pattern.
  ASSERT_EQ(merged.pattern.size(), 5u);
  EXPECT_EQ(merged.pattern[3], PathPattern{});
  EXPECT_EQ(merged.pattern[4], edge("e", "s", "f"));
  ASSERT_TRUE(merged.where_);
  // Conditions are joined in clause order and nest to the left; the first MATCH has none and adds
  // nothing.
  EXPECT_EQ(merged.where_->predicate,
            boolean(BooleanOp::And,
                    boolean(BooleanOp::And, eq(prop("b", "x"), lit(std::int64_t{1})),
                            eq(prop("c", "y"), lit(std::int64_t{2}))),
                    eq(prop("e", "z"), lit(std::int64_t{3}))));
}

TEST(NormalizeClauses, OptionalMatchBreaksRunsAndCreatesMergeAcrossNothingElse) {
  const auto matches = normalize_clauses({match({n("a")}), optional_match({edge("a", "r", "b")}), match({n("c")})});
  EXPECT_EQ(kinds(matches), "0 1 0 ");
  EXPECT_EQ(matches[0], match({n("a")}));

  // SET ends the first run, so c keeps a CREATE of its own instead of moving ahead of the SET.
  const auto creates =
      normalize_clauses({create({n("a")}), create({n("b")}), set({var("x")}), create({n("c")})});
  EXPECT_EQ(kinds(creates), "3 5 3 ");
  EXPECT_EQ(creates[0], create({n("a"), n("b")}));
  EXPECT_EQ(creates[2], create({n("c")}));
}

TEST(NormalizeClauses, AppliesToEveryClauseListOfAStatement) {
  const std::vector<Clause> two_matches{match({n("a")}), match({n("b")}), ret({var("a")})};
  UnionStatement u{two_matches, {UnionPart{two_matches, true}}};
  const auto normalized = std::get<UnionStatement>(clauses_to_engine_statements(u));
  EXPECT_EQ(normalized.first.size(), 2u);
  EXPECT_EQ(normalized.parts[0].clauses.size(), 2u);
  const auto explain = std::get<ExplainStatement>(clauses_to_engine_statements(ExplainStatement{two_matches, true}));
  EXPECT_EQ(explain.query.size(), 2u);
  EXPECT_TRUE(explain.analyze);
  // A statement that holds no clause list comes back equal to its input.
  const Statement pragma = PragmaStatement{"cache_size", std::nullopt};
  EXPECT_EQ(clauses_to_engine_statements(pragma), pragma);
}

}  // namespace
}  // namespace zarn::engine
