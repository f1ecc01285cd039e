// A read MATCH with several variable-length relationships of a few hops:
// their walks, unrolled one join chain per hop count and direction, would
// multiply into more copies of the read SELECT than SQLite can plan quickly,
// so they walk recursively instead, with the rows the staged script gives.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memory_db_test.h"
#include "route_twins.h"
#include "zarn.h"

namespace multiplied_walks_test {

using zarn_test::explained_sql;
using zarn_test::sorted_rows;
using zarn_test::staged_twin;

// a -T-> b -T-> c -T-> a (w 1, 1, 2), a second a -T-> b (w 3), b -S-> b,
// c -S-> d:Q, d -T-> e (w 3), e -R-> a.
class MultipliedWalksTest : public zarn_test::MemoryDbTest {
 protected:
  void SetUp() override {
    MemoryDbTest::SetUp();
    ASSERT_EQ(run("CREATE (a:P {name: 'a'}), (b:P {name: 'b'}), (c:P {name: 'c'}), (d:Q {name: 'd'}), (e {name: 'e'}), "
                  "(a)-[:T {w: 1}]->(b), (b)-[:T {w: 1}]->(c), (c)-[:T {w: 2}]->(a), (a)-[:T {w: 3}]->(b), "
                  "(b)-[:S]->(b), (c)-[:S]->(d), (d)-[:T {w: 3}]->(e), (e)-[:R]->(a)"),
              "ok");
  }
};

TEST_F(MultipliedWalksTest, WalksThatWouldMultiplyWalkRecursivelyWithTheStagedRows) {
  const struct {
    const char* cypher;
    std::size_t rows;
    bool recursive;  // the fast path's walks are recursive
  } cases[] = {
      // 14 x 14 unrolled copies.
      {"MATCH (x)-[:T*1..3]-(y)-[:S]->(z)-[*1..3]-(w:Q) RETURN x.name, y.name, z.name, w.name", 22, true},
      {"MATCH (x)-[:T|R*1..3 {w: 1}]-(y)-[:S]->(z)-[*1..3]-(w) RETURN x.name, y.name, z.name, w.name", 33, true},
      // Zero hops: 15 x 7.
      {"MATCH (x:P)-[*0..3]-(y)-[:S]->(z)-[:T*0..2]-(w) RETURN x.name, y.name, z.name, w.name", 93, true},
      // Two segments of one path on either side of a MATCH boundary.
      {"MATCH (x)-[*1..3]-(y:P) MATCH (y)-[:S]->(z)-[:T|R*1..3]-(w) RETURN count(*)", 1, true},
      // 6 x 6 copies stay unrolled.
      {"MATCH (x)-[:T*1..2]-(y)-[:S]->(z)-[*1..2]-(w) RETURN x.name, y.name, z.name, w.name", 52, false},
  };
  for (const auto& c : cases) {
    const std::vector<std::string> fast = sorted_rows(db_, c.cypher);
    EXPECT_EQ(fast, sorted_rows(db_, staged_twin(c.cypher))) << c.cypher;
    EXPECT_EQ(fast.size(), c.rows) << c.cypher;
    if (!fast.empty()) {
      EXPECT_FALSE(fast.front().starts_with("error")) << c.cypher << ": " << fast.front();
    }
    const std::string sql = explained_sql(db_, c.cypher);
    EXPECT_EQ(sql.find("FROM seg0_reach AS w") != std::string::npos, c.recursive) << c.cypher << "\n" << sql;
    EXPECT_EQ(sql.find("FROM seg1_reach AS w") != std::string::npos, c.recursive) << c.cypher << "\n" << sql;
  }
}

}  // namespace multiplied_walks_test
