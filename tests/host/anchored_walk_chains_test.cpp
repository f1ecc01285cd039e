// Chains of variable-length relationships, one after the other or with fixed
// relationships between them, on the read fast path: the walks start at the
// left node's filter table where it has one (an anchored node), and every
// chain gives the rows of the staged script.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memory_db_test.h"
#include "route_twins.h"
#include "zarn.h"

namespace anchored_walk_chains_test {

using zarn_test::explained_sql;
using zarn_test::sorted_rows;
using zarn_test::staged_twin;

// :N nodes i = 1..8 on an E cycle (i -> i % 8 + 1), T from i to i * 3 % 8 + 1
// (a T self-loop on 7 among them) and one more T self-loop on 8; an
// unlabelled node {i: 9} with an E to node 1.
class AnchoredWalkChainsTest : public zarn_test::MemoryDbTest {
 protected:
  void SetUp() override {
    MemoryDbTest::SetUp();
    ASSERT_EQ(run("UNWIND range(1, 8) AS i CREATE (:N {i: i})"), "ok");
    ASSERT_EQ(run("MATCH (a:N), (b:N) WHERE b.i = a.i % 8 + 1 CREATE (a)-[:E]->(b)"), "ok");
    ASSERT_EQ(run("MATCH (a:N), (b:N) WHERE b.i = a.i * 3 % 8 + 1 CREATE (a)-[:T]->(b)"), "ok");
    ASSERT_EQ(run("MATCH (a:N {i: 8}) CREATE (a)-[:T]->(a)"), "ok");
    ASSERT_EQ(run("MATCH (a:N {i: 1}) CREATE ({i: 9})-[:E]->(a)"), "ok");
  }
};

TEST_F(AnchoredWalkChainsTest, ChainsOfWalksGiveTheStagedRowsAndStartAtTheAnchor) {
  const struct {
    const char* cypher;
    const char* start;  // the table the first walk starts at, when it is a filter table
  } cases[] = {
      // Three undirected walks one after the other, then a fixed relationship.
      {"MATCH (a:N {i: 1})-[*1..2]-(b)-[*1..2]-(c)-[*1..2]-(d)-[:T]-(e) RETURN a.i, b.i, c.i, d.i, e.i", "n0f AS s"},
      // Directed walks with fixed relationships between them (read as bounded
      // paths), and with an undirected one among them.
      {"MATCH (a:N {i: 1})-[*1..2]->(b)-[:T]->(c)-[*1..2]->(d)-[:E]->(e)-[*1..2]->(f) "
       "RETURN a.i, b.i, c.i, d.i, e.i, f.i",
       nullptr},
      {"MATCH (a:N {i: 1})-[*1..2]->(b)-[:T]->(c)-[*1..2]-(d)-[:E]->(e)<-[*1..2]-(f) "
       "RETURN a.i, b.i, c.i, d.i, e.i, f.i",
       "n0f AS s"},
      // Walks against their arrows, of zero hops too.
      {"MATCH (a:N {i: 2})<-[*0..2]-(b)-[:E]-(c)<-[:T*0..3]-(d) RETURN a.i, b.i, c.i, d.i", "n0f AS s"},
      // One short walk, unrolled, from the anchor.
      {"MATCH (a:N {i: 1})-[:T*1..2]-(b)-[:E]-(c) RETURN a.i, b.i, c.i", "n0f AS s"},
      // The anchor within the chain: the second walk starts at its filter table.
      {"MATCH (a:N)-[*1..2]-(b:N {i: 3})-[*1..2]-(c)-[:T]-(d) RETURN a.i, b.i, c.i, d.i", "n1f AS s"},
      // An anchor of several values, and zero-hop walks on after it.
      {"MATCH (a:N)-[:E*1..2]-(b)-[*0..1]-(c)-[*0..2]->(d) WHERE a.i IN [1, 5] RETURN a.i, b.i, c.i, d.i", nullptr},
      // Named paths over a chain with an open walk (the staged pattern join).
      {"MATCH p = (a:N {i: 4})-[*0..2]-(b)-[:T*]->(c) RETURN p", nullptr},
      // No anchor at all.
      {"MATCH (a)-[:T*1..2]-(b)-[:E]-(c)-[*1..2]-(d) RETURN a.i, b.i, c.i, d.i", nullptr},
      {"MATCH (a)-[*1..2]->(b)-[*1..2]->(c)-[:T]-(d) RETURN a.i, b.i, c.i, d.i", nullptr},
  };
  for (const auto& c : cases) {
    const std::vector<std::string> fast = sorted_rows(db_, c.cypher);
    ASSERT_FALSE(fast.empty()) << c.cypher;
    EXPECT_FALSE(fast.front().starts_with("error")) << c.cypher << ": " << fast.front();
    EXPECT_EQ(fast, sorted_rows(db_, staged_twin(c.cypher))) << c.cypher;
    if (c.start != nullptr) {
      const std::string sql = explained_sql(db_, c.cypher);
      EXPECT_NE(sql.find(c.start), std::string::npos) << c.cypher << "\n" << sql;
    }
  }
}

}  // namespace anchored_walk_chains_test
