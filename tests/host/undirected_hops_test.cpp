// Undirected relationships reached from a bound end are read through both
// endpoint indexes of that end, on every route that joins them: the read
// fast path, the staged MATCH, OPTIONAL MATCH, pattern predicates and
// MERGE. Left to itself (no statistics) SQLite drives such a join from the
// type index instead and reads every relationship of the type for each row,
// a cost that grows with the product of the hops. The rows stay those of
// the pattern: a self-loop matches an undirected hop once, parallel
// relationships each once, and cycles close.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env_scope.h"
#include "explain_texts.h"
#include "memory_db_test.h"

namespace {

using Cells = std::vector<std::string>;

struct AnswerCase {
  const char* cypher;
  Cells cells;
};

// Nodes 1 to 6 (:P) and 7 (:Q), each with id = its number. K relationships
// (w in brackets): self-loops 1 [1], 2 [2, 3] (parallel) and 7 [11];
// 1->3 twice [4, 5] and 3->1 [6]; the cycle 3->4->5->3 [7, 8, 9]; 6->7
// [10]. L relationships: 5->6 [12], the self-loop 6 [13], 2->1 [14].
class UndirectedHopsTest : public zarn_test::MemoryDbTest {
 protected:
  void SetUp() override {
    MemoryDbTest::SetUp();
    ASSERT_EQ(run("UNWIND range(1, 6) AS i CREATE (:P {id: i})"), "ok");
    ASSERT_EQ(run("CREATE (:Q {id: 7})"), "ok");
    ASSERT_EQ(run("MATCH (n1 {id: 1}), (n2 {id: 2}), (n3 {id: 3}), (n4 {id: 4}), (n5 {id: 5}), (n6 {id: 6}), "
                  "(n7 {id: 7}) "
                  "CREATE (n1)-[:K {w: 1}]->(n1), (n2)-[:K {w: 2}]->(n2), (n2)-[:K {w: 3}]->(n2), "
                  "(n1)-[:K {w: 4}]->(n3), (n1)-[:K {w: 5}]->(n3), (n3)-[:K {w: 6}]->(n1), "
                  "(n3)-[:K {w: 7}]->(n4), (n4)-[:K {w: 8}]->(n5), (n5)-[:K {w: 9}]->(n3), "
                  "(n6)-[:K {w: 10}]->(n7), (n7)-[:K {w: 11}]->(n7), "
                  "(n5)-[:L {w: 12}]->(n6), (n6)-[:L {w: 13}]->(n6), (n2)-[:L {w: 14}]->(n1)"),
              "ok");
  }

  std::string plan_on_route(const char* cypher, const char* read_route) {
    const zarn_test::EnvScope reads(zarn_test::kReadFastPathSwitch, read_route);
    const zarn_test::EnvScope writes(zarn_test::kSmallWriteSwitch, "0");
    return zarn_test::compact_explain(db_, cypher);
  }

  void expect_answers(const std::vector<AnswerCase>& cases) {
    for (const char* route : {"1", "0"}) {
      const zarn_test::EnvScope scope(zarn_test::kReadFastPathSwitch, route);
      for (const AnswerCase& c : cases) EXPECT_EQ(cells(c.cypher), c.cells) << c.cypher << " on route " << route;
    }
  }
};

// The SQLite plan lines that read the relationship alias `e` ("SEARCH e
// USING ..." or "SCAN e").
std::vector<std::string> lines_reading(const std::string& plan, const std::string& e) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < plan.size()) {
    std::size_t end = plan.find('\n', start);
    if (end == std::string::npos) end = plan.size();
    const std::string line = plan.substr(start, end - start);
    for (const std::string& head : {"SEARCH " + e + " ", "SCAN " + e}) {
      const std::size_t at = line.find(head);
      if (at == std::string::npos) continue;
      const std::size_t after = at + head.size();
      if (head.back() == ' ' || after == line.size() || line[after] == ' ') lines.push_back(line);
    }
    start = end + 1;
  }
  return lines;
}

TEST_F(UndirectedHopsTest, HopsFromABoundEndReadEndpointIndexes) {
  struct PlanCase {
    const char* cypher;
    const char* read_route;
    std::vector<std::string> aliases;  // the undirected relationships reached from a bound end
  };
  const PlanCase cases[] = {
      {"MATCH (a:P)-[:K]->(b:P)-[:K]-(c:P)-[:K]-(d:P) RETURN count(*)", "1", {"e1", "e2"}},
      {"MATCH (a:P)-[:K]->(b:P)-[r:K]-(c:P) RETURN type(r), count(*)", "1", {"e1"}},
      // From an anchor, typed or not.
      {"MATCH (a:P {id: 1})-[:K]-(b:P)-[:K]-(c:P) RETURN count(*)", "1", {"e0", "e1"}},
      {"MATCH (a {id: 4})-[r]-(b)-[s]-(c) RETURN count(*)", "1", {"e0", "e1"}},
      {"MATCH (a:P)-[:K]->(b:P)-[:K]-(c:P)-[:K]-(d:P) RETURN count(*)", "0", {"e_1", "e_2"}},
      {"MATCH (a:P)-[:K]->(b:P) WHERE (b)-[:K]-(:P)-[:K]-(:P) RETURN count(*)", "1", {"e_pp_0", "e_pp_1"}},
      {"MATCH (a:P), (b:P) WHERE a.id = b.id + 1 MERGE (a)-[:K]-(b)", "1", {"e"}},
  };
  for (const PlanCase& c : cases) {
    const std::string plan = plan_on_route(c.cypher, c.read_route);
    for (const std::string& e : c.aliases) {
      const std::vector<std::string> lines = lines_reading(plan, e);
      EXPECT_FALSE(lines.empty()) << c.cypher << ": no plan line reads " << e << "\n" << plan;
      bool by_endpoint = false;
      for (const std::string& line : lines) {
        EXPECT_EQ(line.find("idx_edge_type_"), std::string::npos) << c.cypher << "\n" << line;
        EXPECT_EQ(line.find("SCAN "), std::string::npos) << c.cypher << "\n" << line;
        by_endpoint = by_endpoint || line.find("idx_edge_to_type_from_id (to_node=?") != std::string::npos;
      }
      EXPECT_TRUE(by_endpoint) << c.cypher << ": " << e << " is not read by its end\n" << plan;
    }
  }
}

TEST_F(UndirectedHopsTest, ReadsKeepTheirRowsOnBothRoutes) {
  expect_answers({
      {"MATCH (a:P)-[:K]->(b:P)-[:K]-(c:P)-[:K]-(d:P) RETURN count(*)", {"int:47"}},
      {"MATCH (a)-[:K]-(b)-[:K]-(c)-[:K]-(d) RETURN count(*)", {"int:84"}},
      {"MATCH (a:P)-[:K]->(b:P)-[r:K]-(c:P) RETURN type(r), count(*)", {"text:K", "int:22"}},
      {"MATCH (a)-[:K]-(b)-[:K]-(c)-[:K]-(a) RETURN count(*)", {"int:24"}},
      // Each self-loop once.
      {"MATCH (a {id: 2})-[r:K]-(b) RETURN r.w, b.id ORDER BY r.w", {"int:2", "int:2", "int:3", "int:2"}},
      {"MATCH (a)-[r:K]-(a) RETURN a.id, r.w ORDER BY r.w",
       {"int:1", "int:1", "int:2", "int:2", "int:2", "int:3", "int:7", "int:11"}},
      {"MATCH (a {id: 4})-[r:K]-(b)-[s:K]-(c) RETURN r.w, s.w, c.id ORDER BY r.w, s.w",
       {"int:7", "int:4", "int:1", "int:7", "int:5", "int:1", "int:7", "int:6", "int:1", "int:7", "int:9", "int:5",
        "int:8", "int:9", "int:3"}},
      {"MATCH (a {id: 6})-[r]-(b)-[s]-(c) RETURN r.w, s.w, c.id ORDER BY r.w, s.w",
       {"int:10", "int:11", "int:7", "int:12", "int:8", "int:4", "int:12", "int:9", "int:3", "int:13", "int:10",
        "int:7", "int:13", "int:12", "int:5"}},
      {"MATCH (a:P) OPTIONAL MATCH (a)-[:K]-(b)-[:K]-(c) RETURN a.id, count(c) ORDER BY a.id",
       {"int:1", "int:15", "int:2", "int:2", "int:3", "int:11", "int:4", "int:5", "int:5", "int:5", "int:6", "int:1"}},
      {"MATCH (a:P) WHERE (a)-[:K]-(:P)-[:L]-(:P) RETURN a.id ORDER BY a.id", {"int:1", "int:2", "int:3", "int:4"}},
      {"MATCH (a) WHERE EXISTS { (a)-[:L]-()-[:L]-() } RETURN a.id ORDER BY a.id", {"int:5", "int:6"}},
      {"MATCH (a) RETURN a.id, size([(a)-[:K]-(x) | x]) ORDER BY a.id",
       {"int:1", "int:4", "int:2", "int:2", "int:3", "int:5", "int:4", "int:2", "int:5", "int:2", "int:6", "int:1",
        "int:7", "int:2"}},
      {"MATCH (a {id: 1})-[:K*1..2]-(c) RETURN c.id, count(*) ORDER BY c.id",
       {"int:1", "int:7", "int:3", "int:6", "int:4", "int:3", "int:5", "int:3"}},
      {"MATCH (a)-[:K]-(b)-[:K]-(c) WITH a, count(*) AS n RETURN a.id, n ORDER BY a.id",
       {"int:1", "int:15", "int:2", "int:2", "int:3", "int:11", "int:4", "int:5", "int:5", "int:5", "int:6", "int:1",
        "int:7", "int:1"}},
  });
}

TEST_F(UndirectedHopsTest, WritesOverUndirectedHopsKeepTheirRows) {
  for (const char* route : {"1", "0"}) {
    const zarn_test::EnvScope scope(zarn_test::kSmallWriteSwitch, route);
    // MERGE finds the existing relationship in either direction, and each
    // self-loop once.
    EXPECT_EQ(cells("MATCH (a:P {id: 1}), (b:P {id: 2}) MERGE (a)-[r:L]-(b) RETURN r.w"), Cells{"int:14"}) << route;
    EXPECT_EQ(cells("MATCH (a:P {id: 2}) MERGE (a)-[r:K]-(a) RETURN r.w ORDER BY r.w"), (Cells{"int:2", "int:3"}))
        << route;
    EXPECT_EQ(cells("MATCH (a:P {id: 4}), (b:P {id: 5}) MERGE (b)-[r:K]-(a) RETURN r.w"), Cells{"int:8"}) << route;
    EXPECT_EQ(cells("MATCH ()-[r]->() RETURN count(r)"), Cells{"int:14"}) << route;

    EXPECT_EQ(cells("MATCH (a:P)-[:K]->(b:P)-[:K]-(c:P)-[:K]-(d:P) WITH count(*) AS n CREATE (x:R {n: n}) "
                    "RETURN x.n"),
              Cells{"int:47"})
        << route;
    EXPECT_EQ(run("MATCH (a:P)-[:K]->(b:P)-[:K]-(c:P) WHERE a.id < 3 CREATE (:S {a: a.id, c: c.id})"), "ok");
    EXPECT_EQ(cells("MATCH (s:S) RETURN s.a, s.c, count(*) ORDER BY s.a, s.c"),
              (Cells{"int:1", "int:1", "int:4", "int:1", "int:3", "int:3", "int:1", "int:4", "int:2", "int:1", "int:5",
                     "int:2", "int:2", "int:2", "int:2"}))
        << route;
    ASSERT_EQ(run("MATCH (n) WHERE n:R OR n:S DELETE n"), "ok");
  }
}

}  // namespace
