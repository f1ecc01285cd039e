// OPTIONAL MATCH expanding a block's binds table, run on a small graph:
// rows without a match keep NULLs, rows with several matches repeat, the
// group's WHERE decides inside the match, variable-length walks enumerate.
#include <gtest/gtest.h>

#include "core/backends/default/staged/stage3/emit_stage3.h"
#include "stage3_test_support.h"

namespace zarn::staged::optional_enumeration_test {

class OptionalEnumeration : public testing::Stage3SqlTest {
 protected:
  void SetUp() override {
    Stage3SqlTest::SetUp();
    ASSERT_EQ(sqlite3_exec(db_, testing::kSmallGraphSql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
  }

  // Stage 3 of the query's first block into __binds_2, run; then the
  // selected binds columns in row order.
  std::string binds_rows(const std::string& query, const std::string& columns) {
    Stage3Context context;
    context.block_ids = &ids_;
    context.inputs.binds_table = "__binds_2";
    const StageOutput output = emit_stage3(context, 3, testing::block_plans(query).front());
    run(output.ops);
    return rows("SELECT " + columns + " FROM __binds_2 ORDER BY __rn");
  }

  BlockIds ids_{{{"k", 1}}, {{"A", 1}, {"C", 2}}, {{1, {2}}, {2, {3}}}, {{"R", 1}, {"T", 2}, {"NOPE", -1}}, {}};
};

TEST_F(OptionalEnumeration, RowsKeepNullsOrRepeatPerMatch) {
  const struct {
    std::string query, columns, rows;
  } cases[] = {
      {"MATCH (a) OPTIONAL MATCH (a)-[r:R]->(b) CREATE ()", "a__id, r__id, b__id",
       "1|1|2;2|NULL|NULL;3|2|4;4|NULL|NULL;5|NULL|NULL;6|NULL|NULL"},
      // Node 2 has two relationships: its row comes twice, in the order
      // the enumeration found them.
      {"MATCH (a:A)-->(b) OPTIONAL MATCH (b)-[r]-(x) CREATE ()", "b__id, r__id, x__id", "2|3|2;2|1|1;4|2|3"},
      // From the far end of a directed relationship.
      {"MATCH (b) WHERE b.k = 2 OPTIONAL MATCH (x:A)-[:R]->(b) CREATE ()", "b__id, x__id", "2|1"},
      // A type without an id matches nothing; the row stays.
      {"MATCH (a:A) OPTIONAL MATCH (a)-[:NOPE]->(b) CREATE ()", "a__id, b__id", "1|NULL;3|NULL"},
      // Nothing to correlate with: every row meets every match.
      {"UNWIND [1, 2] AS x OPTIONAL MATCH (c:C) CREATE ()", "x__value, c__id", "1|5;1|6;2|5;2|6"},
      // Both ends bound: the relationship between them or NULL.
      {"MATCH (a:A), (c:C) OPTIONAL MATCH (a)-[r]->(c) CREATE ()", "count(*), count(r__id)", "4|0"},
      // Variable length: every end reached, or NULL when the walk finds none.
      {"MATCH (a:A) OPTIONAL MATCH (a)-[:R*]->(b) CREATE ()", "a__id, b__id", "1|2;3|4"},
      {"MATCH (a:A) OPTIONAL MATCH (a)-[:T*]->(b) CREATE ()", "a__id, b__id", "1|NULL;3|NULL"},
  };
  for (const auto& c : cases) EXPECT_EQ(binds_rows(c.query, c.columns), c.rows) << c.query;
}

TEST_F(OptionalEnumeration, WhereDecidesInsideTheMatch) {
  const std::pair<std::string, std::string> cases[] = {
      {"MATCH (a:A) OPTIONAL MATCH (a)-->(b) WHERE b.k = 2 CREATE ()", "1|2;3|NULL"},
      {"MATCH (a:A) OPTIONAL MATCH (a)-->(b) WHERE b.k > a.k CREATE ()", "1|2;3|NULL"},
      {"MATCH (a:A) OPTIONAL MATCH (a)-->(b) WHERE b.k IS NULL CREATE ()", "1|NULL;3|4"},
  };
  for (const auto& [query, rows] : cases) EXPECT_EQ(binds_rows(query, "a__id, b__id"), rows) << query;
}

}  // namespace zarn::staged::optional_enumeration_test
