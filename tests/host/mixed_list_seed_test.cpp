// A walk whose start is tested against a list literal of several kinds
// (x.i IN [7, 8.0, 'a', null]): both routes give the rows Cypher's IN
// gives (7 equals 7.0, a text never equals a number, a null element never
// matches), and the staged script starts the walk from the nodes that pass
// rather than from every node.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env_scope.h"
#include "explain_texts.h"
#include "memory_db_test.h"
#include "route_twins.h"

namespace mixed_list_seed_test {

struct Case {
  const char* list;
  const char* count;
  bool seeded;  // the start's seed tests the list
};

// a(7) - b(8.0) - c('a') - d(true) - e([7]) - f('7') - g(no i), one walk
// of 1..2 steps per node at distance 1 or 2: a 2, b 3, c 4, d 4, e 4, f 3, g 2.
const Case kCases[] = {
    {"[7, 8.0]", "5", true},        {"[7, 'a']", "6", true},  {"[7, null]", "2", true},
    {"[7.5, 8, 'b']", "3", true},   {"[true, '7']", "7", true}, {"[7, [7]]", "6", false},
    {"[null]", "0", false},         {"[]", "0", false},
};

class MixedListSeedTest : public zarn_test::MemoryDbTest {
 protected:
  void SetUp() override {
    MemoryDbTest::SetUp();
    ASSERT_EQ(run("CREATE (:N {i: 7})-[:U]->(:N {i: 8.0})-[:U]->(:N {i: 'a'})-[:U]->(:N {i: true})"
                  "-[:U]->(:N {i: [7]})-[:U]->(:N {i: '7'})-[:U]->(:N)"),
              "ok");
  }
};

TEST_F(MixedListSeedTest, WalkStartTestedAgainstMixedListGivesTheSameRowsOnBothRoutes) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.list);
    const std::string query = std::string("MATCH (x)-[:U*1..2]-(y) WHERE x.i IN ") + c.list + " RETURN count(*)";
    const std::vector<std::string> fast = zarn_test::sorted_rows(db_, query);
    EXPECT_EQ(fast, std::vector<std::string>{std::string("[") + c.count + "]"});
    zarn_test::EnvScope staged(zarn_test::kReadFastPathSwitch, "0");
    EXPECT_EQ(zarn_test::sorted_rows(db_, query), fast);
    if (c.seeded) {
      EXPECT_NE(zarn_test::explained_sql(db_, "EXPLAIN " + query).find("FROM node n\n  JOIN node_property"),
                std::string::npos);
    }
  }
}

}  // namespace mixed_list_seed_test
