// Statements whose cost must follow the rows they touch, not the graph: the
// ids a WHERE allows seed a node by its key, a variable-length walk starts
// from the nodes the rows look up, and each walk step reads the edges of its
// node through an endpoint index. The plans EXPLAIN shows say so, and the
// rows stay right on every route. (bench/graph_scale_bench.cpp times them.)

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env_scope.h"
#include "explain_texts.h"
#include "memory_db_test.h"

namespace {

using Cells = std::vector<std::string>;

struct RouteCase {
  const char* cypher;
  Cells cells;
};

// Nodes 1 to 6 (:P, id property = node id) in a chain (i)-[:T]->(i + 1),
// and a :T self-loop on node 6.
class GraphScalePlansTest : public zarn_test::MemoryDbTest {
 protected:
  void SetUp() override {
    MemoryDbTest::SetUp();
    ASSERT_EQ(run("UNWIND range(1, 6) AS i CREATE (:P {id: i})"), "ok");
    ASSERT_EQ(run("UNWIND range(1, 5) AS i WITH i, i + 1 AS j MATCH (a:P {id: i}), (b:P {id: j}) "
                  "CREATE (a)-[:T]->(b)"),
              "ok");
    ASSERT_EQ(run("MATCH (n:P {id: 6}) CREATE (n)-[:T]->(n)"), "ok");
  }

  std::string staged_plan(const char* cypher) {
    const zarn_test::EnvScope writes(zarn_test::kSmallWriteSwitch, "0");
    const zarn_test::EnvScope reads(zarn_test::kReadFastPathSwitch, "0");
    return zarn_test::compact_explain(db_, cypher);
  }

  void expect_reads(const std::vector<RouteCase>& cases) {
    for (const char* route : {"1", "0"}) {
      const zarn_test::EnvScope scope(zarn_test::kReadFastPathSwitch, route);
      for (const RouteCase& c : cases) EXPECT_EQ(cells(c.cypher), c.cells) << c.cypher << " on route " << route;
    }
  }

  // Runs the write on each write route, from the same graph, and reads the
  // outcome back with `check`.
  void expect_writes(const char* write, const char* check, const Cells& expected) {
    for (const char* route : {"1", "0"}) {
      {
        const zarn_test::EnvScope scope(zarn_test::kSmallWriteSwitch, route);
        ASSERT_EQ(run(write), "ok") << write << " on route " << route;
      }
      EXPECT_EQ(cells(check), expected) << write << " on route " << route;
      ASSERT_EQ(run("MATCH ()-[r:R]->() DELETE r"), "ok");
      ASSERT_EQ(run("MATCH (n:P) REMOVE n.x, n.m"), "ok");
    }
  }
};

TEST_F(GraphScalePlansTest, IdsTheWhereAllowsSeedNodesByKey) {
  const std::string plan = staged_plan("MATCH (n) WHERE id(n) = 2 SET n.x = 1");
  EXPECT_NE(plan.find("SEARCH n USING INTEGER PRIMARY KEY (rowid=?)"), std::string::npos) << plan;
  EXPECT_EQ(plan.find("- SCAN n\n"), std::string::npos) << plan;

  expect_writes("MATCH (a), (b) WHERE id(a) = 1 AND id(b) = 2 CREATE (a)-[:R]->(b)",
                "MATCH (a)-[:R]->(b) RETURN a.id, b.id", {"int:1", "int:2"});
  expect_writes("MATCH (n) WHERE id(n) = 2 AND id(n) = 3 SET n.x = 1", "MATCH (n:P) WHERE n.x = 1 RETURN n.id", {});
  expect_writes("MATCH (n) WHERE id(n) IN [3, 1, 9] AND id(n) IN [1, 3] SET n.x = 1",
                "MATCH (n:P) WHERE n.x = 1 RETURN n.id ORDER BY n.id", {"int:1", "int:3"});
  expect_writes("MATCH (n) WHERE 4 = id(n) OR id(n) = 5 SET n.x = 1",
                "MATCH (n:P) WHERE n.x = 1 RETURN n.id ORDER BY n.id", {"int:4", "int:5"});
  expect_reads({
      {"MATCH (a), (b) WHERE id(a) = 1 AND id(b) IN [2, 3] RETURN a.id, b.id ORDER BY b.id",
       {"int:1", "int:2", "int:1", "int:3"}},
      {"MATCH (n) WHERE id(n) IN [] RETURN n.id", {}},
  });
}

TEST_F(GraphScalePlansTest, RowDrivenWalksStartAtTheLookedUpNodes) {
  const std::string plan = staged_plan("UNWIND [1] AS v MATCH (s:P {id: v})-[:T*]->(x) SET x.m = v");
  EXPECT_NE(plan.find("\"__vl_0_rows_walk\" AS"), std::string::npos) << plan;

  // A row whose value no property index finds (true) still matches as
  // before: no node has it.
  expect_writes("UNWIND [2, true, 4, 9] AS v MATCH (s:P {id: v})-[:T*1..2]->(x) SET x.m = coalesce(x.m, 0) + v",
                "MATCH (n:P) WHERE n.m IS NOT NULL RETURN n.id, n.m ORDER BY n.id",
                {"int:3", "int:2", "int:4", "int:2", "int:5", "int:4", "int:6", "int:4"});
  expect_reads({
      {"UNWIND [5, 1] AS v MATCH (x)<-[:T*2]-(s:P {id: v}) RETURN v, x.id", {"int:5", "int:6", "int:1", "int:3"}},
      {"UNWIND [3] AS v MATCH (s:P {id: v})-[:T*1..2]-(x) RETURN x.id ORDER BY x.id",
       {"int:1", "int:2", "int:4", "int:5"}},
  });
}

TEST_F(GraphScalePlansTest, WalkStepsReadEdgesByTheirEndpoint) {
  for (const char* cypher : {"MATCH (x:P) WHERE (x)-[:T*3]-() SET x.q = 1",
                             "UNWIND [1] AS v MATCH (s:P {id: v})-[:T*]-(x) SET x.m = v"}) {
    const std::string plan = staged_plan(cypher);
    EXPECT_EQ(plan.find("idx_edge_type_"), std::string::npos) << plan;
    EXPECT_NE(plan.find("idx_edge_from_type_to_id (from_node=?"), std::string::npos) << plan;
    EXPECT_NE(plan.find("idx_edge_to_type_from_id (to_node=?"), std::string::npos) << plan;
  }
  // The self-loop on node 6 is one step, whichever way it is walked.
  expect_reads({
      {"MATCH (x:P) WHERE (x)-[:T*3]->() RETURN x.id ORDER BY x.id", {"int:1", "int:2", "int:3", "int:4"}},
      {"MATCH (x:P) WHERE NOT (x)-[:T*4]-() RETURN x.id", {"int:4"}},
      {"MATCH (x:P {id: 6})-[:T*1..1]-(y) RETURN y.id ORDER BY y.id", {"int:5", "int:6"}},
      {"MATCH (x:P {id: 5})-[:T*2..2]-(y) RETURN y.id ORDER BY y.id", {"int:3", "int:6"}},
  });
}

// A relationship whose unlabelled, unfiltered ends nothing else reads is
// read from its table alone: every relationship's ends are stored nodes. A
// labelled end, a self-loop pattern, an undirected pattern and parallel
// relationships keep their counts on both routes.
TEST_F(GraphScalePlansTest, FreeRelationshipEndsAreNotLookedUp) {
  ASSERT_EQ(run("MATCH (a:P {id: 1}), (b:P {id: 2}) CREATE (a)-[:T]->(b), (b)-[:U]->(a)"), "ok");
  for (const char* cypher : {"MATCH ()-[k:T]->() RETURN count(k)", "MATCH (a)-[r:T]->() RETURN count(r)",
                             "MATCH ()<-[r]-() RETURN count(*)"}) {
    for (const char* route : {"1", "0"}) {
      const zarn_test::EnvScope scope(zarn_test::kReadFastPathSwitch, route);
      const std::string plan = zarn_test::compact_explain(db_, cypher);
      EXPECT_EQ(plan.find(" node "), std::string::npos) << cypher << " on route " << route << "\n" << plan;
      EXPECT_EQ(plan.find(" n "), std::string::npos) << cypher << " on route " << route << "\n" << plan;
    }
  }
  expect_reads({
      {"MATCH ()-[k:T]->() RETURN count(k)", {"int:7"}},
      {"MATCH ()-[r]->() RETURN count(*)", {"int:8"}},
      {"MATCH ()<-[r]-() RETURN count(*)", {"int:8"}},
      {"MATCH (a)-[r:T]->() RETURN count(r)", {"int:7"}},
      {"MATCH ()-[r:T]->(b) RETURN b.id, count(*) ORDER BY b.id",
       {"int:2", "int:2", "int:3", "int:1", "int:4", "int:1", "int:5", "int:1", "int:6", "int:2"}},
      {"MATCH (a)-[r:T]->(a) RETURN count(r)", {"int:1"}},
      {"MATCH ()-[r:T]-() RETURN count(r)", {"int:13"}},
      {"MATCH (a)-[r:T]-() RETURN count(r)", {"int:13"}},
      {"MATCH (a:P)-[r:U]->() RETURN count(r)", {"int:1"}},
      {"MATCH ({id: 6})-[r:T]->() RETURN count(r)", {"int:1"}},
      {"MATCH ()-[r:T]->(), ()-[s:U]->() RETURN count(*)", {"int:7"}},
      {"MATCH (a)-[r:T]->(), (a)-[s:T]->() RETURN count(*)", {"int:2"}},
      {"MATCH ()-[r:T]->()-[s:T]->() RETURN count(*)", {"int:6"}},
      {"MATCH p = ()-[:T]->() RETURN count(p)", {"int:7"}},
      {"MATCH (a)-[r:T]->(b) WHERE a.id + 1 = b.id RETURN count(r)", {"int:6"}},
      {"MATCH ()-[r:NONE]->() RETURN count(r)", {"int:0"}},
      // An end read only by another element's inline property is joined.
      {"MATCH (a:P)<-[r:U]-(b) MATCH (c {id: b.id})-[s:T]->() RETURN count(*)", {"int:1"}},
  });
}

}  // namespace
