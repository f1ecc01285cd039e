// The statements the read strategies write for variable-length and
// single-relationship reads: which strategy takes a shape, the chains and
// alternatives they enumerate, and their rows on the fixture graph.

#include "core/backends/default/sql/read/varlen_strategies.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "read_plan_fixture.h"

namespace zarn::sql::read {
namespace {

using engine::ir::ReadPlan;
using testing::ReadPlanSql;

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

std::vector<std::string> sorted(std::vector<std::string> rows) {
  std::sort(rows.begin(), rows.end());
  return rows;
}

// The chain SELECTs of the hop-chain table (they alone start "FROM ... AS l").
std::size_t chain_selects(const std::string& sql) { return occurrences(sql, " AS l\nJOIN edge e0 INDEXED BY"); }

TEST_F(ReadPlanSql, HopChainsPerHopCountAndOrientation) {
  struct Case {
    const char* query;
    std::size_t chains;  // 0: another route
  };
  const Case cases[] = {
      {"MATCH (a:Person)-[:KNOWS*1..1]->(b) RETURN a, b", 1},
      {"MATCH (a:Person)-[:KNOWS*1..1]-(b) RETURN a, b", 2},
      {"MATCH (a:Person)-[*2..3]-(b) RETURN b", 12},
      {"MATCH (a:Person)-[*1..5]->(b) RETURN b", 5},
      {"MATCH (a)-[*1..2]->(b:A) RETURN a", 2},
      {"MATCH (a:Person)-[*0..2]->(b) RETURN b", 0},
      {"MATCH (a:Person)-[*3..6]->(b) RETURN b", 0},
      {"MATCH (a:Person)-[*2..]->(b) RETURN b", 0},
      {"MATCH (a)-[*1..2]->(b) RETURN b", 0},            // no constrained end
      {"MATCH (a:Person)-[r*1..2]->(b) RETURN b", 0},    // a relationship variable
      {"MATCH (a:Person)-[:NOPE*1..2]->(b) RETURN b", 0},  // a type without an id
  };
  for (const Case& c : cases) {
    const std::string text = sql(full_plan_of(c.query));
    EXPECT_EQ(chain_selects(text), c.chains) << c.query << "\n" << text;
  }
  const std::string any = sql(full_plan_of("MATCH (a:Person)-[:KNOWS*1..1]-(b) RETURN a, b"));
  const auto second = any.find("UNION ALL");
  ASSERT_NE(second, std::string::npos);
  EXPECT_EQ(occurrences(any.substr(second), " AND e0.from_node <> e0.to_node"), 1u) << any;
  EXPECT_EQ(occurrences(any.substr(0, second), " AND e0.from_node <> e0.to_node"), 0u) << any;
  // The chains run from the constrained right end; rows still run left to right.
  EXPECT_NE(sql(full_plan_of("MATCH (a)-[*1..2]->(b:A) RETURN a")).find("r.node_id AS src, l.node_id AS dst"),
            std::string::npos);
}

TEST_F(ReadPlanSql, HopChainRows) {
  // Ann -> Bob -> Cid -> Ann, Ann -> Cid; the LOOP on node 6 is found once.
  EXPECT_EQ(sorted(rows(full_plan_of("MATCH (a:Person {name: 'Ann'})-[:KNOWS*2..2]->(b) RETURN b.name AS n"))),
            (std::vector<std::string>{R"("Ann")", R"("Cid")"}));
  EXPECT_EQ(rows(full_plan_of("MATCH (a)-[*1..1]-(b) WHERE id(a) = 6 RETURN count(*) AS c")),
            std::vector<std::string>{"1"});
}

TEST_F(ReadPlanSql, BoundedPathAlternatives) {
  const std::string two = sql(full_plan_of("MATCH (a:A)-[:KNOWS]->(b)-[:KNOWS*1..2]->(c) RETURN c"));
  EXPECT_NE(two.find("path_rows("), std::string::npos) << two;
  EXPECT_EQ(occurrences(two, "FROM \"n"), 2u) << two;
  EXPECT_EQ(occurrences(two, "WHERE bp_e0_0.id <> bp_v0_1_1_0.id\n"), 1u) << two;
  EXPECT_EQ(occurrences(two, "WHERE bp_e0_0.id <> bp_v0_1_2_0.id AND bp_e0_0.id <> bp_v0_1_2_1.id AND "
                             "bp_v0_1_2_0.id <> bp_v0_1_2_1.id\n"),
            1u)
      << two;
  // Nine undirected hops and a segment of one or two hops: 1024 shapes.
  std::string many = "MATCH (a:A)";
  for (int i = 0; i < 9; ++i) many += fmt::format("-[:KNOWS]-(n{})", i);
  many += "-[:KNOWS*1..2]->(z) RETURN z";
  EXPECT_EQ(sql(full_plan_of(many)).find("path_rows"), std::string::npos);
  // Undirected hops with a fixed one, ranges past two, and a lone segment decline.
  for (const char* query : {"MATCH (a:A)-[:KNOWS]->(b)-[:KNOWS*1..2]-(c) RETURN c",
                            "MATCH (a:A)-[:KNOWS]->(b)-[:KNOWS*1..3]->(c) RETURN c",
                            "MATCH (a:A)-[:KNOWS]->(b)-[:KNOWS*0..1]->(c) RETURN c"}) {
    EXPECT_EQ(sql(full_plan_of(query)).find("path_rows"), std::string::npos) << query;
  }
  EXPECT_EQ(sorted(rows(full_plan_of("MATCH (a:Person {name: 'Bob'})-[:KNOWS]->(b)-[:KNOWS*1..2]->(c) "
                                     "RETURN c.name AS n"))),
            (std::vector<std::string>{R"("Ann")", R"("Bob")", R"("Cid")"}));
}

TEST_F(ReadPlanSql, ShortcutTexts) {
  const std::string endpoint = sql(full_plan_of("MATCH (a:Person)-[:KNOWS*1..2]->(b) RETURN DISTINCT b.name"));
  EXPECT_NE(endpoint.find("\"seg0_endpoint\"(endpoint_id) AS (\nSELECT DISTINCT endpoint_id FROM (\n"),
            std::string::npos)
      << endpoint;
  EXPECT_EQ(occurrences(endpoint, "SELECT r.node_id AS endpoint_id"), 2u);
  // Projecting the anchor is left to a later route.
  EXPECT_EQ(sql(full_plan_of("MATCH (a:Person)-[:KNOWS*1..2]->(b) RETURN DISTINCT a.name")).find("_endpoint"),
            std::string::npos);
  struct Case {
    const char* query;
    const char* select;  // empty: declined
  };
  const Case counts[] = {
      {"MATCH ()-[*1..1]-() RETURN count(*) AS n", "SELECT ((SELECT COUNT(*) FROM incident)) AS \"n\"\n"},
      {"MATCH ()-[*2..2]-() RETURN count(*) AS n",
       "SELECT ((SELECT COALESCE(SUM(degree * (degree - 1)), 0) FROM degree_by_node)) AS \"n\"\n"},
      {"MATCH ()-[*1..2]-() RETURN count(*) AS n",
       "SELECT ((SELECT COUNT(*) FROM incident) + (SELECT COALESCE(SUM(degree * (degree - 1)), 0) FROM "
       "degree_by_node)) AS \"n\"\n"},
      {"MATCH ()-[*1..2]->() RETURN count(*) AS n", ""},
      {"MATCH ()-[:KNOWS*1..2]-() RETURN count(*) AS n", ""},
      {"MATCH (:A)-[*1..2]-() RETURN count(*) AS n", ""},
      {"MATCH (a)-[*1..2]-(b) RETURN count(DISTINCT a) AS n", ""},
  };
  for (const Case& c : counts) {
    const std::string text = sql(full_plan_of(c.query));
    if (*c.select == '\0') {
      EXPECT_EQ(text.find("degree_by_node"), std::string::npos) << c.query;
    } else {
      EXPECT_TRUE(text.ends_with(c.select)) << c.query << "\n" << text;
    }
  }
  // Every relationship both ways (the LOOP once), and the pairs at each middle node.
  EXPECT_EQ(rows(full_plan_of("MATCH ()-[*1..1]-() RETURN count(*) AS n")), std::vector<std::string>{"9"});
}

TEST_F(ReadPlanSql, AnchoredExpansion) {
  const std::string text = sql(full_plan_of("MATCH (a:Person {name: 'Ann'})-[r]-(b) RETURN r, b"));
  EXPECT_NE(text.find("\"e0_expand\" AS (\n"), std::string::npos) << text;
  EXPECT_NE(text.find("     AND e.from_node <> e.to_node\n)"), std::string::npos) << text;
  EXPECT_EQ(sorted(rows(full_plan_of("MATCH (a:Person {name: 'Ann'})-[r]-(b) RETURN b.name AS n"))),
            (std::vector<std::string>{R"("Bob")", R"("Cid")", R"("Cid")"}));
  // A label no group carries, with and without the neighbour's values.
  EXPECT_EQ(rows(full_plan_of("MATCH (a:Person {name: 'Ann'})-[r]->(b:Nope) RETURN b")), std::vector<std::string>{});
  EXPECT_EQ(rows(full_plan_of("MATCH (a:Person {name: 'Ann'})-[r]->(b:Nope) RETURN id(b) AS i")),
            std::vector<std::string>{});
  // Both ends filtered, or an aggregate: another route.
  for (const char* query : {"MATCH (a {name: 'Ann'})-[r]-(b {name: 'Bob'}) RETURN r",
                            "MATCH (a {name: 'Ann'})-[r]-(b) RETURN count(*)"}) {
    EXPECT_EQ(sql(full_plan_of(query)).find("_expand"), std::string::npos) << query;
  }
}

// Segments the strategies leave to the general SELECT: a per-hop filter,
// zero hops, and walks past five hops, which are recursive and stop at the
// staged pipeline's bound.
TEST_F(ReadPlanSql, GeneralSelectSegments) {
  const std::string longer = sql(full_plan_of("MATCH (a:Person)-[:KNOWS*1..7 {since: 2020}]->(b) RETURN b"));
  EXPECT_TRUE(longer.starts_with("WITH RECURSIVE ")) << longer;
  for (const char* part : {"seg0_type(tid) AS (SELECT id FROM edge_type WHERE type IN ('KNOWS'))\n",
                           "FROM seg0_reach AS w\nJOIN seg0_edges AS e ON e.src = w.dst\nWHERE w.hops BETWEEN 1 AND 6 ",
                           " AND r0.hops >= 1 AND r0.hops <= 7\n"}) {
    EXPECT_NE(longer.find(part), std::string::npos) << part << "\n" << longer;
  }
  const std::string open = sql(full_plan_of("MATCH (a:Person)-[*2.. {since: 2020}]->(b) RETURN b"));
  EXPECT_NE(open.find("WHERE w.hops BETWEEN 1 AND 63 "), std::string::npos) << open;
  EXPECT_EQ(open.find("r0.hops <="), std::string::npos) << open;
  const std::string short_one = sql(full_plan_of("MATCH (a:Person)-[*0..2 {since: 2020}]->(b) RETURN b"));
  EXPECT_TRUE(short_one.starts_with("WITH ")) << short_one;
  EXPECT_NE(short_one.find("0 AS hops, json_array() AS ids"), std::string::npos) << short_one;
  EXPECT_NE(short_one.find("WHERE e1.id <> e2.id\n"), std::string::npos) << short_one;

  struct Case {
    const char* query;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {"MATCH (a:Person {name: 'Ann'})-[:KNOWS*1.. {since: 2020}]->(b) RETURN b.name AS n", {R"("Bob")"}},
      {"MATCH (a:Person {name: 'Ann'})-[:KNOWS*0..1 {since: 2020}]->(b) RETURN b.name AS n",
       {R"("Ann")", R"("Bob")"}},
      // A segment never reuses a fixed relationship of its MATCH.
      {"MATCH (a)-[r:KNOWS]->(b)-[:KNOWS*1..2 {since: 2020}]->(c) RETURN count(*) AS c", {"1"}},
      {"MATCH (a)-[r:KNOWS {since: 2020}]->(b), (a)-[:KNOWS*1..1 {since: 2020}]->(c) RETURN count(*) AS c", {"0"}},
  };
  for (const Case& c : cases) {
    ReadPlan plan = full_plan_of(c.query);
    EXPECT_NE(sql(plan).find("seg0_edges"), std::string::npos) << c.query;
    EXPECT_EQ(sorted(rows(plan)), c.rows) << c.query << "\n" << sql(plan);
  }
}

}  // namespace
}  // namespace zarn::sql::read
