// MATCH patterns filling a block's binds table, run on a small graph: hops
// and their directions, types and inline filters (names without ids match
// nothing), relationship uniqueness within one MATCH, disconnected parts,
// and seed rows whose variables are not matched again.
#include <gtest/gtest.h>

#include "base/engine_error.h"
#include "core/backends/default/staged/stage3/emit_stage3.h"
#include "core/backends/default/staged/stage3/pattern_filters.h"
#include "stage3_test_support.h"

namespace zarn::staged::graph_pattern_binds_test {

class GraphPatternBinds : public testing::Stage3SqlTest {
 protected:
  void SetUp() override {
    Stage3SqlTest::SetUp();
    ASSERT_EQ(sqlite3_exec(db_, testing::kSmallGraphSql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
  }

  // Stage 3 of the last block of `query` into __binds_2, run; then the
  // selected binds columns in row order.
  std::string binds_rows(const std::string& query, const std::string& columns,
                         std::optional<SeedTable> seed = std::nullopt) {
    Stage3Context context;
    context.block_ids = &ids_;
    context.inputs.binds_table = "__binds_2";
    context.inputs.seed = std::move(seed);
    const StageOutput output = emit_stage3(context, 3, testing::block_plans(query).back());
    run(output.ops);
    return rows("SELECT " + columns + " FROM __binds_2 ORDER BY __rn");
  }

  // The seed table __binds_1 with one a__id column holding `ids`.
  SeedTable seed_of(const std::string& ids) {
    run({engine::op::Exec{"DROP TABLE IF EXISTS __binds_1; CREATE TEMP TABLE __binds_1(__rn INTEGER PRIMARY KEY, "
                          "a__id INTEGER); INSERT INTO __binds_1(a__id) VALUES " + ids + ";"}});
    return SeedTable{"__binds_1", {"__rn", "a__id"}};
  }

  BlockIds ids_{{{"k", 1}, {"gone", -1}},
                {{"A", 1}, {"C", 2}, {"Z", -1}},
                {{1, {2}}, {2, {3}}},
                {{"R", 1}, {"T", 2}, {"NOPE", -1}},
                {}};
};

TEST_F(GraphPatternBinds, HopsFollowDirectionTypesAndInlineFilters) {
  const struct {
    std::string query, columns, rows;
  } cases[] = {
      {"MATCH (a:A)-[:R]->(b) CREATE ()", "a__id, b__id", "1|2;3|4"},
      {"MATCH (a)<-[:R]-(b:A) CREATE ()", "a__id, b__id", "2|1;4|3"},
      {"MATCH (a:A)-[r]-(b) CREATE ()", "r__id, b__id", "1|2;2|4"},
      {"MATCH (a)-[r:R|NOPE]->(b) CREATE ()", "r__id", "1;2"},
      {"MATCH (a {k: 3})-->(b) CREATE ()", "a__id, b__id", "3|4"},
      {"MATCH (a)-->(b {k: 2}) CREATE ()", "a__id, b__id", "1|2;2|2"},
      // The self-loop closes on its own start.
      {"MATCH (a)-[r:T]->(a) CREATE ()", "a__id, r__id", "2|3"},
      // A type, label or key without a dictionary id matches nothing.
      {"MATCH ()-[r:NOPE]->() CREATE ()", "count(*)", "0"},
      {"MATCH (a:Z)-->(b) CREATE ()", "count(*)", "0"},
      {"MATCH (a {gone: 1})-->(b) CREATE ()", "count(*)", "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(binds_rows(c.query, c.columns), c.rows) << c.query;
}

TEST_F(GraphPatternBinds, RelationshipsOfOneMatchAreDistinct) {
  const std::pair<std::string, std::string> cases[] = {
      {"MATCH (x)-[r1]->(y)-[r2]->(z) CREATE ()", "1|3"},
      {"MATCH (x)-[r1:T]->(y) MATCH (y)-[r2:T]->(z) CREATE ()", "3|3"},
  };
  for (const auto& [query, rows] : cases) EXPECT_EQ(binds_rows(query, "r1__id, r2__id"), rows) << query;
}

TEST_F(GraphPatternBinds, DisconnectedPartsAreCrossed) {
  EXPECT_EQ(binds_rows("MATCH (a:A), (c:C) CREATE ()", "a__id, c__id"), "1|5;1|6;3|5;3|6");
  EXPECT_EQ(binds_rows("MATCH (a:A)-[:R]->(b), (c:C) CREATE ()", "b__id, c__id"), "2|5;2|6;4|5;4|6");
  // Part tables are made afresh when the steps run again.
  EXPECT_EQ(binds_rows("MATCH (a:A)-[:R]->(b), (c:C) CREATE ()", "count(*)"), "4");
  EXPECT_EQ(rows("SELECT name FROM sqlite_temp_master WHERE name LIKE '\\_\\_binds\\_2\\_\\_c%' ESCAPE '\\' "
                 "ORDER BY name"),
            "'__binds_2__c0';'__binds_2__c1'");
}

TEST_F(GraphPatternBinds, UnwindListsMultiplyTheMatches) {
  EXPECT_EQ(binds_rows("UNWIND [10, 20] AS x MATCH (a:A)-->(b) CREATE ()", "a__id, b__id, x__value"),
            "1|2|10;1|2|20;3|4|10;3|4|20");
  EXPECT_EQ(binds_rows("MATCH (a:A), (c:C) UNWIND [] AS x CREATE ()", "count(*)"), "0");
}

TEST_F(GraphPatternBinds, SeededVariablesAreNotMatchedAgainAndNullMatchesNothing) {
  const struct {
    std::string ids, query, columns, rows;
  } cases[] = {
      {"(3), (NULL), (1)", "MATCH (a)-[:R]->(b) CREATE ()", "a__id, b__id", "3|4;1|2"},
      {"(NULL), (1)", "MATCH (a), (c:C) CREATE ()", "a__id, c__id", "1|5;1|6"},
      {"(1), (5), (NULL)", "MATCH (a:C) CREATE ()", "a__id", "5"},
      {"(2), (NULL)", "MATCH (a) CREATE ()", "a__id", "2"},
      {"(1), (1)", "MATCH (a:A)-->(b), (b)-[r]->(b) CREATE ()", "a__id, r__id", "1|3;1|3"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(binds_rows(c.query, c.columns, seed_of(c.ids)), c.rows) << c.query;
  }
}

TEST(PatternFilters, TypeListsKeepNamesWithoutIdsOut) {
  const BlockIds ids{{}, {}, {}, {{"R", 4}, {"S", 2}, {"NOPE", -1}}, {}};
  EXPECT_EQ(edge_type_filter_sql(ids, "e", {"R", "NOPE", "S"}), " AND e.type_id IN (4, 2)");
  EXPECT_EQ(edge_type_filter_sql(ids, "e", {"NOPE", "UNSEEN"}), " AND e.type_id IN (NULL)");
  EXPECT_EQ(edge_type_filter_sql(ids, "e", {}), "");
}

}  // namespace zarn::staged::graph_pattern_binds_test
