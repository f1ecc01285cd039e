// Aggregates grouped by paths, their node and relationship lists and
// variable-length relationships, on both read routes: each distinct key is
// one group, a grouping over no rows gives no row, and an aggregate without
// a grouping key gives one row even over no rows. Expressions over the
// grouped rows read the values of their grouping-key entities.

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
      // The WHERE after the WITH reads a renamed relationship list per group.
      {"MATCH (x)-[r:R*1..2]->(y) WITH r AS rs, count(*) AS c WHERE size(rs) > 1 RETURN size(rs) AS l, c",
       {"[2,1]", "[2,1]"}},
      {"MATCH (x)-[r:R*1..2]->(y) WITH r AS rs, y AS z, count(*) AS c WHERE [e IN rs | z.n] = [3, 3] "
       "RETURN size(rs) AS l, c",
       {"[2,1]", "[2,1]"}},
      {"UNWIND [[1], [1, 2], [1, 2]] AS x WITH x AS l, count(*) AS c WHERE size(l) > 1 RETURN l, c", {"[[1,2],2]"}},
  });
}

// A value of a grouping-key node or relationship (property, labels, id,
// keys) or path (length, nodes, relationships) is fixed within its group, so
// an expression mixing it with an aggregate reads it per group, ordered,
// carried by WITH or over a null key.
TEST_F(GroupedAggregatesTest, ExpressionsOverAggregatesReadGroupingKeyValues) {
  ASSERT_EQ(run("CREATE (:P {name: 'a', rank: 3})-[:KNOWS {since: 2001}]->(:P {name: 'b', rank: 1})"), "ok");
  const std::string path =
      R"([{"elementId":"1","identity":1,"labels":["P"],"properties":{"name":"a","rank":3}},)"
      R"({"elementId":"1","end":2,"identity":1,"properties":{"since":2001},"start":1,"type":"KNOWS"},)"
      R"({"elementId":"2","identity":2,"labels":["P"],"properties":{"name":"b","rank":1}}])";
  expect_on_both_routes({
      {"MATCH (n:P) RETURN n.name, count(*) + n.rank AS x ORDER BY x", {R"(["a",4])", R"(["b",2])"}},
      {"MATCH (n:P) RETURN n, n.rank + count(*) AS x",
       {R"([{"elementId":"1","identity":1,"labels":["P"],"properties":{"name":"a","rank":3}},4])",
        R"([{"elementId":"2","identity":2,"labels":["P"],"properties":{"name":"b","rank":1}},2])"}},
      {"MATCH (n:P) WITH n, count(*) + n.rank AS x RETURN x", {"[2]", "[4]"}},
      {"MATCH ()-[r]->() RETURN r, count(*) + r.since AS x",
       {R"([{"elementId":"1","end":2,"identity":1,"properties":{"since":2001},"start":1,"type":"KNOWS"},2002])"}},
      {"MATCH ()-[r]->() WITH r, count(*) + r.since AS x RETURN x", {"[2002]"}},
      {"MATCH (n:P) RETURN n.name AS k, size(labels(n)) + count(*) AS x, id(n) + count(*) AS i, "
       "keys(n) + collect('z') AS ks",
       {R"(["a",2,2,["name","rank","z"]])", R"(["b",2,3,["name","rank","z"]])"}},
      {"MATCH (n:P)-[:KNOWS]->(m) RETURN n.name AS k, sum(m.rank) * n.rank AS x, collect(m.name) + [n.name] AS l",
       {R"(["a",3,["b","a"]])"}},
      {"MATCH (n:P) RETURN n.name AS k, CASE WHEN count(*) > 0 THEN n.rank ELSE 0 END AS x",
       {R"(["a",3])", R"(["b",1])"}},
      {"MATCH (n:P) RETURN n, count(*) AS c ORDER BY count(*) + n.rank DESC LIMIT 1", {R"([{"elementId":"1","identity":1,"labels":["P"],"properties":{"name":"a","rank":3}},1])"}},
      {"MATCH (n:P) WITH n, count(*) AS c ORDER BY c + n.rank LIMIT 1 RETURN n.name AS k", {R"(["b"])"}},
      {"MATCH (n:P), (m:P) RETURN n, count(*) + n.rank AS x", {R"([{"elementId":"1","identity":1,"labels":["P"],"properties":{"name":"a","rank":3}},5])", R"([{"elementId":"2","identity":2,"labels":["P"],"properties":{"name":"b","rank":1}},3])"}},
      {"OPTIONAL MATCH (n:Q) RETURN n, count(*) + n.rank AS x", {"[null,null]"}},
      {"MATCH (n:P) OPTIONAL MATCH (n)-[:KNOWS]->(m) WITH m, count(*) + m.rank AS x RETURN x", {"[2]", "[null]"}},
      // Every row of a group holds the same grouping-key path.
      {"MATCH p = (a)-->(b) RETURN p, count(*) + length(p) AS x", {"[" + path + ",2]"}},
      {"MATCH p = (a)-->(b) RETURN p, count(*) + size(nodes(p)) AS x", {"[" + path + ",3]"}},
      {"MATCH p = (a)-->(b) RETURN p, [r IN relationships(p) | r.since] + count(*) AS x", {"[" + path + ",[2001,1]]"}},
      {"MATCH p = (a)-->(b) RETURN p, nodes(p)[0].name + count(*) AS x", {"[" + path + ",\"a1\"]"}},
      {"MATCH p = (a)-->(b) RETURN p, last(nodes(p)).rank + count(*) AS x ORDER BY x", {"[" + path + ",2]"}},
      {"MATCH p = (a)-->(b) WITH p, count(*) + length(p) AS x RETURN x", {"[2]"}},
      {"MATCH p = (a)-->(b) WITH p, count(*) + length(p) AS x ORDER BY x RETURN x", {"[2]"}},
      // A path that is no grouping key reads as the one of the group's first
      // row, as a node that is none does.
      {"MATCH p = (a)-->(b) RETURN a.name AS k, count(*) + length(p) AS x", {R"(["a",2])"}},
      {"MATCH p = (a)-->(b) RETURN length(p) AS l, count(*) + size(nodes(p)) AS x", {"[1,3]"}},
      {"MATCH p = (a)-->(b) WITH a, count(*) + length(p) AS x RETURN x", {"[2]"}},
  });
}

}  // namespace grouped_aggregates_test
