// The scores that order a node's property tests and the row-driven lookup
// joins built from them.

#include "core/backends/default/staged/stage3/row_lookups.h"

#include <gtest/gtest.h>

#include "base/engine_error.h"
#include "core/backends/default/staged/stage3/typed_comparisons.h"
#include "stage3_test_support.h"

namespace zarn::staged::row_lookups_test {

// Score and anchor flag of each comparison of node 0's filter in `query`.
std::vector<std::string> scores_of(const std::string& query, const BlockIds& ids) {
  const auto plans = testing::block_plans(query);
  // Only the first node of the last block is looked at, so a query passed here has to put the node
  // under test first.
  const engine::ir::NodeBinding& node = plans.back().nodes.front();
  std::vector<std::string> out;
  // A node without a filter gives an empty list; dereferencing the filter below needs this check.
  if (!node.filter) return out;
  for (const TypedComparison& c : typed_prop_comparisons(ids, engine::ir::VarKind::Node, node.slot, *node.filter)) {
    out.push_back(std::to_string(c.score) + (c.anchor ? "" : " no anchor"));
  }
  return out;
}

TEST(TypedComparisons, ScoreRanksHowMuchATestNarrows) {
  const BlockIds ids{{{"age", 1}, {"name", 2}, {"gone", -1}}, {}, {}, {}, {}};
  BlockIds indexed = ids;
  // An index on key 2 lifts the text equality on name from 950 to 975, still below the 1000 of the
  // integer equality.
  indexed.np_text_indexes[2] = "idx_name";
  using Scores = std::vector<std::string>;
  EXPECT_EQ(scores_of("MATCH (n {age: 30, name: 'x'}) CREATE ()", ids), (Scores{"1000", "950"}));
  EXPECT_EQ(scores_of("MATCH (n {age: 30, name: 'x'}) CREATE ()", indexed), (Scores{"1000", "975"}));
  // Scores come in the order the conditions are written, not sorted: 50 stands before 800.
  EXPECT_EQ(scores_of("MATCH (n) WHERE n.name ENDS WITH 'z' AND n.age > 3 CREATE ()", ids),
            (Scores{"50 no anchor", "800"}));
  // The length of the prefix decides: twelve characters score 700 and can anchor a lookup, two
  // characters score 250 and cannot.
  EXPECT_EQ(scores_of("MATCH (n) WHERE n.name STARTS WITH 'abcdefghijkl' AND n.name STARTS WITH 'ab' CREATE ()", ids),
            (Scores{"700", "250 no anchor"}));
  // Three conditions give two scores, because <> yields no comparison at all.
  EXPECT_EQ(scores_of("MATCH (n) WHERE n.name IN ['a', 'b'] AND n.name CONTAINS 'q' AND n.age <> 1 CREATE ()", ids),
            (Scores{"900", "25 no anchor"}));
  // A key without an id can match nothing, so it narrows the most and outranks every other score
  // here.
  EXPECT_EQ(scores_of("MATCH (n {gone: 1}) CREATE ()", ids), (Scores{"2000"}));
}

RowLookupPredicate candidate(std::int64_t key, LookupValueKind kind, std::string value) {
  // The predicate stores its kind as a plain number, hence the cast from the enum.
  return RowLookupPredicate{key, static_cast<std::uint8_t>(kind), std::move(value)};
}

TEST(RowLookups, JoinsFollowTheScoresAndChainOnTheFirstNodeId) {
  BlockIds ids{{{"a", 1}, {"b", 2}}, {{"L", 7}, {"Gone", -1}}, {}, {}, {}};
  // a = 5 (700) then b = u.x (850): the expression's join comes first and
  // the literal's joins on its node id.
  const RowLookup lookup = row_driven_lookup_sql(
      ids, RowLookupRequest{"n", {"L"}, {candidate(1, LookupValueKind::Integer, "5"),
                                         candidate(2, LookupValueKind::RunTime, "u.x")}, std::nullopt});
  // The last two joins are the literal's and the label's, which leaves the first three to u.x. Its
  // type is unknown until the row is read, so it is looked up both as a number and as text, with
  // LEFT JOINs so that a miss on one side keeps the row.
  ASSERT_EQ(lookup.joins.size(), 5u);
  EXPECT_EQ(lookup.joins[0].rfind("LEFT JOIN node_property \"np_lu_n_0_num_lookup\" INDEXED BY idx_np_key_num", 0), 0u);
  // The alias number follows the join order, not the request order: a was given first but ranks
  // second, so it becomes np_lu_n_1. It joins on whichever of the two lookups for b found a node.
  EXPECT_EQ(lookup.joins[3],
            "JOIN node_property \"np_lu_n_1\" INDEXED BY idx_np_keyid_node ON \"np_lu_n_1\".node_id = "
            "(COALESCE(\"np_lu_n_0_num_lookup\".node_id, \"np_lu_n_0_text_lookup\".node_id)) AND \"np_lu_n_1\".key_id = 1 AND "
            "(typeof(\"np_lu_n_1\".value) IN ('integer','real') AND \"np_lu_n_1\".value = +CAST((5) AS NUMERIC))\n");
  EXPECT_EQ(lookup.joins[4].rfind("JOIN node \"nl_lu_n\" ON \"nl_lu_n\".id = (COALESCE(", 0), 0u);
  EXPECT_EQ(lookup.node_id, "COALESCE(\"np_lu_n_0_num_lookup\".node_id, \"np_lu_n_0_text_lookup\".node_id)");

  // A text key with its own index skips the prefix test.
  ids.np_text_indexes[2] = "idx_b";
  // With no labels requested, the property join is the whole result and no join on node follows.
  const RowLookup text = row_driven_lookup_sql(
      ids, RowLookupRequest{"n", {}, {candidate(2, LookupValueKind::Text, "'abcdefghijklmn'")}, std::nullopt});
  EXPECT_EQ(text.joins, std::vector<std::string>{
                            "JOIN node_property \"np_lu_n_0\" INDEXED BY \"idx_b\" ON \"np_lu_n_0\".key_id = 2 AND "
                            "(typeof(\"np_lu_n_0\".value) = 'text'\n AND \"np_lu_n_0\".value = CAST(('abcdefghijklmn') AS TEXT))\n"});
  // A label without an id matches nothing.
  const RowLookup missing = row_driven_lookup_sql(ids, RowLookupRequest{"n", {"Gone"}, {}, std::string("s.x")});
  // The empty subquery alone removes every row, and the seeded node expression is still returned
  // as given.
  EXPECT_EQ(missing.joins, std::vector<std::string>{"JOIN (SELECT 1 WHERE 0) __missing_label ON 1=1\n"});
  EXPECT_EQ(missing.node_id, "s.x");
}

TEST(RowLookups, RefusesValuesAndShapesItCannotJoin) {
  const BlockIds ids{{{"a", 1}}, {{"L", 7}}, {}, {}, {}};
  const auto error_of = [&ids](const RowLookupRequest& request) {
    try {
      row_driven_lookup_sql(ids, request);
      // Returning a text instead of failing here lets a missing error show up as a mismatch in the
      // caller's EXPECT_EQ.
      return std::string("no error");
    } catch (const EngineError& e) {
      return e.message();
    }
  };
  EXPECT_EQ(error_of({"n", {}, {RowLookupPredicate{1, 1, "X'01'"}}, std::nullopt}),
            "unsupported Stage3 shape: row-driven lookup only supports int/float/string RHS");
  // A label alone offers no property to search by, so the node id has to come from a seed; the
  // "Gone" request above passes one.
  EXPECT_EQ(error_of({"n", {"L"}, {}, std::nullopt}),
            "unsupported Stage3 shape: row-driven label-only lookup requires seeded node id");
  EXPECT_EQ(error_of({"n", {}, {}, std::nullopt}), "missing node expression after row-driven lookup");
}

}  // namespace zarn::staged::row_lookups_test
