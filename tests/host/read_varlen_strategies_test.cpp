// Read-only MATCH over variable-length relationships and single
// relationships from a filtered end, end to end: each read strategy must
// answer with the rows the staged script gives for the same statement, over
// a small graph with a cycle, parallel relationships and self-loops. The
// statement's SQL (from EXPLAIN) shows which route answered.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "memory_db_test.h"
#include "route_twins.h"
#include "zarn.h"

namespace read_varlen_strategies_test {

using zarn_test::explained_sql;
using zarn_test::sorted_rows;
using zarn_test::staged_twin;

// a -T-> b -T-> c -T-> a (w 1, 1, 2), a second a -T-> b (w 1), b -S-> b,
// a -L-> a, c -S-> d:Q, d -T-> e (unlabelled).
class ReadVarLenStrategiesTest : public zarn_test::MemoryDbTest {
 protected:
  void SetUp() override {
    MemoryDbTest::SetUp();
    ASSERT_EQ(run("CREATE (a:P {name: 'a'}), (b:P {name: 'b'}), (c:P {name: 'c'}), (d:Q {name: 'd'}), (e {name: 'e'}), "
                  "(a)-[:T {w: 1}]->(b), (b)-[:T {w: 1}]->(c), (c)-[:T {w: 2}]->(a), (a)-[:T {w: 1}]->(b), "
                  "(b)-[:S]->(b), (a)-[:L]->(a), (c)-[:S]->(d), (d)-[:T]->(e)"),
              "ok");
  }

  struct Case {
    const char* cypher;
    const char* marker;  // text only the expected route's SQL holds
  };
  void expect_same_as_staged(const Case& c) {
    const std::string sql = explained_sql(db_, c.cypher);
    EXPECT_NE(sql.find(c.marker), std::string::npos) << c.cypher << "\n" << sql;
    const auto fast = sorted_rows(db_, c.cypher);
    const auto staged = sorted_rows(db_, staged_twin(c.cypher));
    EXPECT_EQ(fast, staged) << c.cypher;
    if (!fast.empty()) {
      EXPECT_FALSE(fast.front().starts_with("error")) << c.cypher << ": " << fast.front();
    }
  }
};

// Anchored statements are written so that the in-memory walk declines them
// (an unaliased id, an extra constant column), leaving them to the strategies.
TEST_F(ReadVarLenStrategiesTest, EachStrategyGivesTheStagedRows) {
  const Case cases[] = {
      // Distinct far ends.
      {"MATCH (a:P {name: 'a'})-[:T*1..3]->(b) RETURN DISTINCT id(b)", "seg0_endpoint"},
      {"MATCH (a)-[:T*1..2]->(b:Q) RETURN DISTINCT a.name", "seg0_endpoint"},
      {"MATCH (a:Q)-[*1..2]-(b) RETURN DISTINCT id(b) AS i", "seg0_endpoint"},
      // Hop chains, forward and from the right end, paths and counts.
      {"MATCH (a:P)-[:T*1..3]->(b) RETURN a.name, b.name", "AS l\nJOIN edge e0"},
      {"MATCH (a:P)-[*1..2]-(b) RETURN a.name, b.name", "AS l\nJOIN edge e0"},
      {"MATCH (a)-[:T*1..2]->(b:Q) RETURN a.name, count(*) AS n", "AS l\nJOIN edge e0"},
      {"MATCH p = (a:P {name: 'a'})-[*2..3]->(b) RETURN p, length(p), 1 AS one", "AS l\nJOIN edge e0"},
      {"MATCH p = (a)-[*1..2]-(b:Q) RETURN nodes(p), relationships(p)", "AS l\nJOIN edge e0"},
      {"MATCH (a:P {name: 'b'})-[*1..1]-(b) RETURN b.name, 1 AS one", "AS l\nJOIN edge e0"},
      {"MATCH (a:P)-[:T|S*2..2]->(b) RETURN DISTINCT a.name, b.name LIMIT 3", "AS l\nJOIN edge e0"},
      // Path counts from degrees.
      {"MATCH ()-[*1..1]-() RETURN count(*) AS n", "degree_by_node"},
      {"MATCH ()-[*2..2]-() RETURN count(*) AS n", "degree_by_node"},
      {"MATCH (x)-[*1..2]-(y) RETURN count(*) AS n", "degree_by_node"},
      // Bounded paths.
      {"MATCH (a:P {name: 'a'})-[:T]->(b)-[:T*1..2]->(c) RETURN a.name, b.name, c.name", "path_rows"},
      {"MATCH p = (a:P {name: 'a'})-[:T]->(b)-[*1..2]->(c) RETURN p", "path_rows"},
      {"MATCH (a)-[:S]-(b:Q)-[:T*1..2]->(c) RETURN a.name, c.name", "path_rows"},
      {"MATCH (a)-[:T]->(b:P)-[:T*2..2]->(c) RETURN count(*) AS n", "path_rows"},
      // Anchored expansion.
      {"MATCH (a:P {name: 'a'})-[r]-(b) RETURN r, b", "_expand"},
      {"MATCH (a:P {name: 'b'})-[r]-(b) RETURN type(r) AS t, b.name", "_expand"},
      {"MATCH (a {name: 'c'})<-[r]-(b:P) RETURN b.name, r.w", "_expand"},
      {"MATCH (a {name: 'a'})-[r:T]->(b:Nope) RETURN b", "_expand"},
      {"MATCH (a:P {name: 'a'})-[r:T]->(b:P) RETURN DISTINCT b ORDER BY b.name LIMIT 1", "_expand"},
      {"MATCH p = (a {name: 'd'})-[r]-(b) RETURN p", "_expand"},
      // Segment tables of the general SELECT.
      {"MATCH (a:P)-[:T*0..2]->(b) RETURN a.name, b.name", "seg0_edges"},
      {"MATCH (a:P)-[:T*1..2 {w: 1}]->(b) RETURN a.name, b.name", "seg0_edges"},
      {"MATCH (a)-[*1..2]->(b)-[:S]->(c) WHERE a.name <> c.name RETURN a.name, b.name, c.name", "seg0_edges"},
      {"MATCH p = (a:P)-[*1..3 {w: 1}]->(b) RETURN p", "seg0_edges"},
      {"MATCH (a:P)-[*2..9 {w: 1}]-(b) RETURN a.name, b.name", "seg0_edges"},
      // Undirected relationships of the general SELECT read from their
      // anchored end, the far end being the one that is not the anchor: the
      // self-loop at a once, each way of the others once.
      {"MATCH (a:P {name: 'a'})-[r]-(b)-[s]-(c) RETURN type(r), b.name, type(s), c.name",
       "t1.node_id = CASE WHEN e0.from_node = t0.node_id"},
      {"MATCH (a)-[r:T]->(b:P {name: 'b'})-[s:T|S]-(c) RETURN a.name, type(s), c.name",
       "t2.node_id = CASE WHEN e1.from_node = t1.node_id"},
  };
  for (const Case& c : cases) expect_same_as_staged(c);
}

TEST_F(ReadVarLenStrategiesTest, EdgeCasesOfTheShortcutsAndExpansion) {
  using Rows = std::vector<std::string>;
  // A self-loop of the anchor is one relationship, found once.
  EXPECT_EQ(sorted_rows(db_, "MATCH (a:P {name: 'b'})-[r:S]-(b) RETURN b.name"), (Rows{R"(["b"])"}));
  EXPECT_EQ(sorted_rows(db_, "MATCH (a:P {name: 'a'})-[*1..1]-(b:P {name: 'a'}) RETURN count(*)"), Rows{"[1]"});
  // Each reachable name once.
  EXPECT_EQ(sorted_rows(db_, "MATCH (a:P {name: 'c'})-[:T*1..2]->(b) RETURN DISTINCT b.name"),
            (Rows{R"(["a"])", R"(["b"])"}));
  // A neighbour label no label group carries: no rows.
  EXPECT_EQ(sorted_rows(db_, "MATCH (a:P {name: 'a'})-[r]->(b:Q) RETURN b"), Rows{});
}

// Disconnected patterns read as one product: aliases that sanitise alike
// stay apart, computed keys group, and comparisons follow Cypher's types.
TEST_F(ReadVarLenStrategiesTest, DisconnectedPatterns) {
  ASSERT_EQ(run("CREATE (:Age {age: '40'}), (:Cap {cap: 30}), (:Age {age: 50})"), "ok");
  const Case cases[] = {
      {"MATCH (a:P), (c:Q) RETURN a.name, c.name AS a_name", "CROSS JOIN cart_1"},
      {"MATCH (a:P), (c:P) RETURN c.name + '!' AS x, count(*) AS n", "CROSS JOIN cart_1"},
      {"MATCH (a:Age), (c:Cap) WHERE a.age > c.cap RETURN a.age", "CROSS JOIN cart_1"},
      {"MATCH (a:P {name: 'a'})-[:T*1..2]->(b), (q:Q) RETURN b.name, q.name", "SELECT"},
  };
  for (const Case& c : cases) expect_same_as_staged(c);
  using Rows = std::vector<std::string>;
  EXPECT_EQ(sorted_rows(db_, cases[0].cypher), (Rows{R"(["a","d"])", R"(["b","d"])", R"(["c","d"])"}));
  EXPECT_EQ(sorted_rows(db_, cases[1].cypher), (Rows{R"(["a!",3])", R"(["b!",3])", R"(["c!",3])"}));
  EXPECT_EQ(sorted_rows(db_, cases[2].cypher), (Rows{"[50]"}));
}

TEST(ReadVarLenPathCount, OneSelfLoop) {
  zarn_db* db = nullptr;
  ASSERT_EQ(zarn_open(":memory:", &db, nullptr), ZARN_OK);
  EXPECT_EQ(zarn_test::run_text(db, "CREATE (n)-[:R]->(n)"), "ok");
  EXPECT_EQ(sorted_rows(db, "MATCH ()-[*1..1]-() RETURN count(*)"), std::vector<std::string>{"[1]"});
  EXPECT_EQ(sorted_rows(db, "MATCH ()-[*2..2]-() RETURN count(*)"), std::vector<std::string>{"[0]"});
  zarn_close(db);
}

// A chain of eight relationships, all with w = 1: walks longer than five
// hops need the per-hop filter's recursive walk. (A WHERE keeps anchored
// statements off the in-memory walk.)
TEST(ReadVarLenLongWalks, PerHopFilterPastFiveHops) {
  zarn_db* db = nullptr;
  ASSERT_EQ(zarn_open(":memory:", &db, nullptr), ZARN_OK);
  EXPECT_EQ(zarn_test::run_text(db, "UNWIND range(0, 8) AS i CREATE (:N {i: i})"), "ok");
  EXPECT_EQ(zarn_test::run_text(db, "MATCH (a:N), (b:N) WHERE b.i = a.i + 1 CREATE (a)-[:T {w: 1}]->(b)"), "ok");
  const struct {
    const char* cypher;
    std::vector<std::string> rows;
  } cases[] = {
      {"MATCH (a:N {i: 0})-[:T*1..8 {w: 1}]->(b) RETURN count(*)", {"[8]"}},
      {"MATCH (a:N {i: 0})-[:T*6..8 {w: 1}]->(b) WHERE 1 = 1 RETURN b.i", {"[6]", "[7]", "[8]"}},
      {"MATCH (a:N {i: 0})-[:T*6.. {w: 1}]->(b) RETURN b.i", {"[6]", "[7]", "[8]"}},
      {"MATCH (a:N {i: 0})-[:T*0..2 {w: 1}]->(b) WHERE 1 = 1 RETURN b.i", {"[0]", "[1]", "[2]"}},
      {"MATCH (a:N {i: 8})<-[:T*.. {w: 1}]-(b) RETURN count(*)", {"[8]"}},
      {"MATCH (a:N {i: 3})-[:T*0..0 {w: 1}]->(b) WHERE 1 = 1 RETURN b.i", {"[3]"}},
      {"MATCH (a:N {i: 0})-[:T*1..8 {w: 2}]->(b) RETURN count(*)", {"[0]"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sorted_rows(db, c.cypher), c.rows) << c.cypher;
    EXPECT_NE(explained_sql(db, c.cypher).find("seg0_reach"), std::string::npos) << c.cypher;
  }
  zarn_close(db);
}

}  // namespace read_varlen_strategies_test
