// Variable-length relationships and named paths filling a block's binds
// table, run on a small chain graph: hop bounds, directions, the edge path
// in written order whichever end the walk starts from, types without ids,
// cycles that stop when an edge would repeat, uniqueness against fixed
// relationships, seeded anchors, and the path rows of named paths.
#include <gtest/gtest.h>

#include "core/backends/default/staged/stage3/emit_stage3.h"
#include "core/backends/default/staged/stage3/varlen_walks.h"
#include "stage3_test_support.h"

namespace zarn::staged::varlen_walks_test {

// The chain 1 -T1-> 2 -T2-> 3 -T3-> 4 and the cycle 5 -T4-> 6 -T5-> 5; k is
// 1 on node 1 and 5 on node 5; edge 2 has w = 7.
constexpr const char* kChainSql = R"(
INSERT INTO node(id, label_group_id) VALUES (1, 1), (2, 1), (3, 1), (4, 1), (5, 1), (6, 1);
INSERT INTO edge_type(id, type) VALUES (1, 'T');
INSERT INTO edge(id, from_node, to_node, type_id) VALUES (1, 1, 2, 1), (2, 2, 3, 1), (3, 3, 4, 1), (4, 5, 6, 1),
  (5, 6, 5, 1);
INSERT INTO key_dict(id, name) VALUES (1, 'k'), (2, 'w');
INSERT INTO node_property(node_id, key_id, value) VALUES (1, 1, 1), (5, 1, 5);
INSERT INTO edge_property(edge_id, key_id, value) VALUES (2, 2, 7);
)";

class VarLenBinds : public testing::Stage3SqlTest {
 protected:
  void SetUp() override {
    Stage3SqlTest::SetUp();
    ASSERT_EQ(sqlite3_exec(db_, kChainSql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
  }

  // Stage 3 of the last block of `query` into __binds_2, run; then `select`.
  std::string rows_after(const std::string& query, const std::string& select,
                         std::optional<SeedTable> seed = std::nullopt) {
    Stage3Context context;
    context.block_ids = &ids_;
    context.inputs.binds_table = "__binds_2";
    context.inputs.seed = std::move(seed);
    run(emit_stage3(context, 3, testing::block_plans(query).back()).ops);
    return rows(select);
  }

  std::string binds_rows(const std::string& query, const std::string& columns) {
    return rows_after(query, "SELECT " + columns + " FROM __binds_2 ORDER BY __rn");
  }

  BlockIds ids_{{{"k", 1}, {"w", 2}}, {}, {}, {{"T", 1}, {"NOPE", -1}}, {}};
};

TEST_F(VarLenBinds, WalksKeepHopBoundsDirectionsAndWrittenOrder) {
  const struct {
    std::string query, columns, rows;
  } cases[] = {
      {"MATCH (a {k: 1})-[:T*]->(x) CREATE ()", "x__id, __vl_0__epath", "2|'|1|';3|'|1|2|';4|'|1|2|3|'"},
      {"MATCH (a {k: 1})-[:T*0..0]->(x) CREATE ()", "x__id, __vl_0__epath", "1|'|'"},
      {"MATCH (a {k: 1})-[*2..3]->(x) CREATE ()", "x__id", "3;4"},
      {"MATCH (a {k: 1})-[*..0]->(x) CREATE ()", "count(*)", "0"},
      {"MATCH (a {k: 1})-[*70..]->(x) CREATE ()", "count(*)", "0"},
      // Started from the constrained right end, the path still reads from x.
      {"MATCH (x)<-[:T*]-(a {k: 1}) CREATE ()", "x__id, __vl_0__epath", "2|'|1|';3|'|2|1|';4|'|3|2|1|'"},
      {"MATCH (a {k: 1})-[*1..2]-(x) CREATE ()", "x__id, __vl_0__epath", "2|'|1|';3|'|1|2|'"},
      {"MATCH (a {k: 1})-[:NOPE*]->(x) CREATE ()", "count(*)", "0"},
      // Every edge of the walk passes the relationship's own filter.
      {"MATCH (a)-[*1..3 {w: 7}]->(x) CREATE ()", "a__id, x__id", "2|3"},
      // Around the cycle the walk stops when an edge would repeat.
      {"MATCH (a {k: 5})-[:T*]->(x) CREATE ()", "x__id, __vl_0__epath", "5|'|4|5|';6|'|4|'"},
      // The fixed relationship's edge is not taken again by the walk.
      {"MATCH (a {k: 5})-[r:T]->(b)-[:T*]->(c) CREATE ()", "r__id, c__id", "4|5"},
      {"MATCH (a {k: 5})-[:T*]->(b)-[r:T]->(c) CREATE ()", "b__id, r__id, c__id", "6|5|5"},
  };
  for (const auto& c : cases) EXPECT_EQ(binds_rows(c.query, c.columns), c.rows) << c.query;
}

TEST_F(VarLenBinds, SeedRowsAnchorTheWalk) {
  run({engine::op::Exec{"CREATE TEMP TABLE __binds_1(__rn INTEGER PRIMARY KEY, a__id INTEGER); "
                        "INSERT INTO __binds_1(a__id) VALUES (3), (NULL), (5);"}});
  EXPECT_EQ(rows_after("MATCH (a)-[:T*]->(x) CREATE ()", "SELECT a__id, x__id FROM __binds_2 ORDER BY __rn",
                       SeedTable{"__binds_1", {"__rn", "a__id"}}),
            "3|4;5|5;5|6");
}

TEST_F(VarLenBinds, CarriedRelationshipListsAreCheckedNotWalked) {
  // A chain 1 -> 2 -> 3, the same relationships listed from 3 back to 1
  // (a chain against the arrow), a relationship with the wrong ends, NULL.
  run({engine::op::Exec{
      "CREATE TEMP TABLE __binds_1(__rn INTEGER PRIMARY KEY, rs BLOB); INSERT INTO __binds_1(rs) VALUES "
      "(CAST(X'03' || '[{\"identity\":1,\"start\":1,\"end\":2},{\"identity\":2,\"start\":2,\"end\":3}]' AS BLOB)), "
      "(CAST(X'03' || '[{\"identity\":2,\"start\":2,\"end\":3},{\"identity\":1,\"start\":1,\"end\":2}]' AS BLOB)), "
      "(CAST(X'03' || '[{\"identity\":3,\"start\":4,\"end\":3}]' AS BLOB)), (NULL);"}});
  const SeedTable seed{"__binds_1", {"__rn", "rs"}};
  EXPECT_EQ(rows_after("WITH [] AS rs MATCH (a)-[rs*]->(b) CREATE ()",
                       "SELECT a__id, b__id, __vl_0__epath FROM __binds_2 ORDER BY __rn", seed),
            "1|3|'|1|2|'");
  EXPECT_EQ(rows_after("WITH [] AS rs MATCH (b)<-[rs*]-(a) CREATE ()",
                       "SELECT a__id, b__id FROM __binds_2 ORDER BY __rn", seed),
            "1|3");
  EXPECT_EQ(rows_after("WITH [] AS rs MATCH (a)-[rs*3..]->(b) CREATE ()", "SELECT count(*) FROM __binds_2", seed), "0");
}

TEST_F(VarLenBinds, NamedPathsListTheirElementsInOrder) {
  const std::string path_rows = "SELECT __rn, idx, node_id, rel_id, dir FROM __path_0 ORDER BY __rn, idx";
  EXPECT_EQ(rows_after("MATCH p = (a {k: 1})-[:T*2..2]->(x) CREATE ()", path_rows),
            "1|0|1|NULL|NULL;1|1|NULL|1|1;1|2|2|NULL|NULL;1|3|NULL|2|1;1|4|3|NULL|NULL");
  EXPECT_EQ(rows_after("MATCH p = (x)<-[:T*0..1]-(a {k: 1}) CREATE ()", path_rows),
            "1|0|1|NULL|NULL;2|0|2|NULL|NULL;2|1|NULL|1|-1;2|2|1|NULL|NULL");
  EXPECT_EQ(rows_after("MATCH p = (a {k: 1})<-[r]-(b)-[s]-(c) CREATE ()", path_rows), "");
  EXPECT_EQ(rows_after("MATCH p = (c)<-[r]-(b)-[s]-(a {k: 1}) CREATE ()", path_rows),
            "1|0|3|NULL|NULL;1|1|NULL|2|-1;1|2|2|NULL|NULL;1|3|NULL|1|0;1|4|1|NULL|NULL");
  EXPECT_EQ(rows_after("MATCH p = (a {k: 5}) CREATE ()", path_rows), "1|0|5|NULL|NULL");
}

TEST(VarLenHops, BareBoundsAreOneToSixtyFourAndCapped) {
  // A max below the min keeps nothing; the walk then starts nowhere.
  const struct {
    std::optional<std::int64_t> min, max;
    std::int64_t lo, hi;
  } cases[] = {{1, std::nullopt, 1, 64}, {0, 0, 0, 0}, {-3, 2, 0, 2}, {1, 0, 1, 0}, {70, std::nullopt, 70, 64}};
  for (const auto& c : cases) {
    const VarLenHops hops = varlen_hops(engine::ir::RangeSpec{c.min, c.max});
    EXPECT_EQ(hops.min, c.lo);
    EXPECT_EQ(hops.max, c.hi);
  }
}

}  // namespace zarn::staged::varlen_walks_test
