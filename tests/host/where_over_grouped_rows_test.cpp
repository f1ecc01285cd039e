// A WHERE after an aggregating WITH that holds a pattern predicate is
// written over the grouped rows, which carry the group's first binds row
// ("__rn0") rather than a row number of their own. A value there that may
// hold a runtime reference (an element of a list, the result of last())
// must read a named path of the block by that key, on both read routes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bulk_write_switch.h"
#include "memory_db_test.h"
#include "route_twins.h"

namespace where_over_grouped_rows_test {

struct GroupedWhereCase {
  const char* query;
  std::vector<std::string> rows;  // JSON rows, sorted
};

class WhereOverGroupedRowsTest : public zarn_test::MemoryDbTest {
 protected:
  void expect_on_both_read_routes(const std::vector<GroupedWhereCase>& cases) {
    for (const char* fast : {"1", "0"}) {
      const zarn_test::SwitchScope route_switch(fast, zarn_test::kReadFastPathSwitch);
      for (const GroupedWhereCase& c : cases)
        EXPECT_EQ(zarn_test::sorted_rows(db_, c.query), c.rows) << c.query << " (ZARN_READ_FAST_PATH=" << fast << ")";
    }
  }
};

TEST_F(WhereOverGroupedRowsTest, PatternPredicateBesideReferenceValues) {
  // a -S-> c <-T- b and c -T-> a: c is reached twice (once from an :A), a once.
  ASSERT_EQ(run("CREATE (a:A {i: 1})-[:S]->(c:C {i: 2})<-[:T]-(:B), (c)-[:T]->(a)"), "ok");
  expect_on_both_read_routes({
      {"MATCH p = ()-->(a0) WITH a0 AS a2, count(*) AS n WHERE (a2)<--(:A) OR [a2][0].i = 7 RETURN a2.i AS i, n",
       {"[2,2]"}},
      {"MATCH p = ()-->(a0) WITH a0 AS a2, count(*) AS n WHERE (a2)<--(:A) OR [a2][0].i = 1 RETURN a2.i AS i, n",
       {"[1,1]", "[2,2]"}},
      {"MATCH p = ()-->(a0) WITH a0 AS a2, count(*) AS n WHERE (a2)<--(:A) AND [a2][0] = a2 RETURN a2.i AS i, n",
       {"[2,2]"}},
      // A WHERE after paging filters the groups the paging kept.
      {"MATCH p = ()-->(a0) WITH a0 AS a2, count(*) AS n ORDER BY n LIMIT 5 "
       "WHERE (a2)<--(:A) OR [a2][0].i = 7 RETURN a2.i AS i, n",
       {"[2,2]"}},
      {"MATCH p = ()-->(a0) WITH last([null, a0]) AS a2, count(*) AS n "
       "WHERE (a2)<--(:A) OR [a2, a2][1].i IS NULL RETURN a2.i AS i, n",
       {"[2,2]"}},
      {"MATCH p = (x)-->() WITH x, last([p]) AS q, count(*) AS n WHERE (x)-->(:C) AND [q][0] = q "
       "RETURN x.i AS i, length(q) AS l, n",
       {"[1,1,1]", "[null,1,1]"}},
  });
}

TEST_F(WhereOverGroupedRowsTest, PatternPredicateOverAnEmptyGraph) {
  expect_on_both_read_routes({
      {"OPTIONAL MATCH p = (:A)-[:S]->(:C)-[:T]-(a0) WITH last([null, a0]) AS a2, min(1) AS x "
       "WHERE (a2)<--(:A) OR [a2, a2][1].i IS NULL "
       "OPTIONAL MATCH (a2:C)<-[:R|T*1..3]-(a2)-[:S]-(a8:C:B), (a8)<-[r10]-(a11) RETURN [a8, null] AS c",
       {"[[null,null]]"}},
  });
}

}  // namespace where_over_grouped_rows_test
