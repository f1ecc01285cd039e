// Aggregates grouped by paths, their node and relationship lists and
// variable-length relationships, on both read routes: each distinct key is
// one group, a grouping over no rows gives no row, and an aggregate without
// a grouping key gives one row even over no rows.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bulk_write_switch.h"
#include "memory_db_test.h"
#include "route_twins.h"

namespace grouped_aggregates_test {

using Rows = std::vector<std::string>;

struct GroupCase {
  const char* query;
  Rows rows;  // JSON rows, sorted
};

class GroupedAggregatesTest : public zarn_test::MemoryDbTest {
 protected:
  void expect_on_both_routes(const std::vector<GroupCase>& cases) {
    for (const char* fast : {"1", "0"}) {
      const zarn_test::SwitchScope route_switch(fast, zarn_test::kReadFastPathSwitch);
      for (const GroupCase& c : cases)
        EXPECT_EQ(zarn_test::sorted_rows(db_, c.query), c.rows) << c.query << " (ZARN_READ_FAST_PATH=" << fast << ")";
    }
  }
};

TEST_F(GroupedAggregatesTest, GroupingOverNoRowsGivesNoRow) {
  expect_on_both_routes({
      {"MATCH p = (a)-[:R]->(b) RETURN p, count(*)", {}},
      {"MATCH p = (a)-[:R]->(b)-[*2]->(c) RETURN p, max(b.n)", {}},
      {"MATCH p = (a)-[:R]->(b) WITH p, count(*) AS c RETURN c", {}},
      {"MATCH p = (a)-[:R]->(b) WITH p AS q, count(*) AS c RETURN 'x'", {}},
      {"MATCH p = (a)-[:R]->(b) RETURN nodes(p), relationships(p), count(*)", {}},
      {"MATCH (a)-[r:R*1..2]->(b) RETURN r, count(*)", {}},
      {"MATCH p = (a)-[:R]->(b) RETURN count(*), sum(b.n), collect(p)", {"[0,0,[]]"}},
  });
}

TEST_F(GroupedAggregatesTest, EachDistinctPathIsOneGroup) {
  // Two parallel relationships from a to b, one from b to c.
  ASSERT_EQ(run("CREATE (a:N {n: 1})-[:R]->(b:N {n: 2})-[:R]->(:N {n: 3}), (a)-[:R]->(b)"), "ok");
  expect_on_both_routes({
      {"MATCH p = (x)-[:R]->(y) WITH p, count(*) AS c RETURN c", {"[1]", "[1]", "[1]"}},
      {"MATCH p = (x)-[:R]->(y) RETURN length(p) AS l, count(*)", {"[1,3]"}},
      {"MATCH p = (x)-[:R*1..2]->(y) WITH p, count(*) AS c RETURN length(p) AS l, c",
       {"[1,1]", "[1,1]", "[1,1]", "[2,1]", "[2,1]"}},
      {"MATCH p = (x)-[:R]->(y) WITH nodes(p) AS ns, count(*) AS c RETURN ns[0].n AS n, c", {"[1,2]", "[2,1]"}},
      {"MATCH p = (x)-[:R]->(y) WITH relationships(p) AS rs, count(*) AS c RETURN c", {"[1]", "[1]", "[1]"}},
      {"MATCH (x)-[r:R*1..2]->(y) WITH r, count(*) AS c RETURN size(r) AS l, c",
       {"[1,1]", "[1,1]", "[1,1]", "[2,1]", "[2,1]"}},
  });
}

}  // namespace grouped_aggregates_test
