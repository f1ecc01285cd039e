// MERGE end to end: statements run through the C interface (some more than
// once, as a host repeating them would) and the graph they leave.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "owned_text.h"
#include "raw_sqlite.h"
#include "memory_db_test.h"
#include "zarn.h"

namespace merge_test {

using Cells = std::vector<std::string>;
using zarn_test::ScratchDir;

class MergeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char* err = nullptr;
    ASSERT_EQ(zarn_open(dir_.file("g.db").c_str(), &db_, &err), ZARN_OK) << zarn_test::take(err);
  }
  void TearDown() override { zarn_close(db_); }

  Cells cells(const std::string& cypher) { return zarn_test::query_cells(db_, cypher.c_str()); }
  std::string run(const std::string& cypher) { return zarn_test::run_text(db_, cypher.c_str()); }

  ScratchDir dir_;
  zarn_db* db_ = nullptr;
};

struct MergeCase {
  std::string setup;  // "" for none
  std::string statement;
  int runs = 1;
  Cells result;       // of the last run; none without RETURN
  std::string check;  // a read of what the runs left
  Cells expected;
};

// Each case works on labels of its own.
TEST_F(MergeTest, StatementsAndTheGraphTheyLeave) {
  const MergeCase cases[] = {
      // A first clause; found again on the next runs, ON MATCH then.
      {"", "MERGE (n:A1 {k: 1}) ON CREATE SET n.c = 1 ON MATCH SET n.c = n.c + 1 RETURN n.k, n.c", 3,
       {"int:1", "int:3"}, "MATCH (n:A1) RETURN count(n)", {"int:1"}},
      // Three rows, one missing key: one node, ON CREATE for the first row.
      {"", "UNWIND [1, 2, 3] AS i MERGE (n:A2 {k: 7}) ON CREATE SET n.first = i ON MATCH SET n.last = i RETURN i", 1,
       {"int:1", "int:2", "int:3"}, "MATCH (n:A2) RETURN n.first, n.last", {"int:1", "int:3"}},
      // A key matching two nodes: every row twice, by node id.
      {"CREATE (:A3 {k: 1, id: 1}), (:A3 {k: 1, id: 2})",
       "UNWIND [1, 2] AS i MERGE (n:A3 {k: 1}) RETURN i, n.id", 1,
       {"int:1", "int:1", "int:1", "int:2", "int:2", "int:1", "int:2", "int:2"}, "MATCH (n:A3) RETURN count(n)",
       {"int:2"}},
      // 1 matches a stored 1.0, not a stored '1'; '1' matches '1'.
      {"CREATE (:A4 {k: 1.0}), (:A4 {k: '1'})", "MERGE (n:A4 {k: 1}) MERGE (m:A4 {k: '1'}) RETURN n.k, m.k", 1,
       {"float:1.000000", "text:1"}, "MATCH (n:A4) RETURN count(n)", {"int:2"}},
      // A list key is stored and compared in its stored form.
      {"", "UNWIND [[1, 2]] AS t MERGE (:A5 {k: t})", 2, {}, "MATCH (n:A5) RETURN count(n), n.k",
       {"int:1", "json:[1,2]"}},
      // Rows with different keys make a node each; a label-only MERGE one.
      {"", "UNWIND [1, 2, 1] AS i MERGE (n:A6 {k: i}) MERGE (m:A6b) RETURN n.k", 2, {"int:1", "int:2", "int:1"},
       "MATCH (n) WHERE n:A6 OR n:A6b RETURN count(n)", {"int:3"}},
      // Two MERGEs of one pattern: the second finds what the first made.
      {"", "MERGE (a:A7) MERGE (b:A7) RETURN id(a) = id(b)", 1, {"bool:true"}, "MATCH (n:A7) RETURN count(n)",
       {"int:1"}},
      // An undirected MERGE finds a relationship from b to a ...
      {"CREATE (:B1 {id: 'a'})<-[:T]-(:B1 {id: 'b'})",
       "MATCH (a:B1 {id: 'a'}), (b:B1 {id: 'b'}) MERGE (a)-[r:T]-(b) RETURN startNode(r).id", 1, {"text:b"},
       "MATCH (:B1)-[r:T]->(:B1) RETURN count(r)", {"int:1"}},
      // ... and makes one from its left end.
      {"CREATE (:B2 {id: 2}), (:B2 {id: 1})",
       "MATCH (a:B2 {id: 2}), (b:B2 {id: 1}) MERGE (a)-[r:T]-(b) RETURN startNode(r).id, endNode(r).id", 2,
       {"int:2", "int:1"}, "MATCH (:B2)-[r:T]->(:B2) RETURN count(r)", {"int:1"}},
      // Rows asking for one relationship between the same nodes share it.
      {"CREATE (:B3 {id: 1})", "MATCH (a:B3) UNWIND [1, 2] AS i MERGE (a)-[r:T {w: 5}]->(a) ON CREATE SET r.by = i",
       1, {}, "MATCH (:B3)-[r:T]->(:B3) RETURN count(r), r.w, r.by", {"int:1", "int:5", "int:1"}},
      // Relationship keys compare as node keys do: 1 matches 1.0, not '1'.
      {"CREATE (a:B4 {id: 1}), (b:B4 {id: 2}), (a)-[:T {k: '1'}]->(b), (a)-[:U {k: 1.0}]->(b)",
       "MATCH (a:B4 {id: 1}), (b:B4 {id: 2}) MERGE (a)-[r:T {k: 1}]->(b) MERGE (a)-[s:U {k: 1}]->(b) RETURN r.k, s.k",
       2, {"int:1", "float:1.000000"}, "MATCH (:B4)-[r]->(:B4) RETURN count(r)", {"int:3"}},
      // A new end is part of what is looked for: each :C1 gets its own :D1.
      {"CREATE (:C1 {id: 1}), (:C1 {id: 2}), (:D1)", "MATCH (a:C1) MERGE (a)-[:T]->(b:D1)", 2, {},
       "MATCH (d:D1) WITH count(d) AS ds MATCH (:C1)-[t:T]->(:D1) RETURN ds, count(t)", {"int:3", "int:2"}},
      // A bare new end: made with the relationship.
      {"CREATE (:C2)", "MATCH (a:C2) MERGE (a)-[:T]->(b) RETURN labels(b)", 2, {"json:[]"},
       "MATCH (:C2)-[t:T]->() RETURN count(t)", {"int:1"}},
      // Both ends new, properties on the relationship; then ON MATCH.
      {"", "MERGE (a:E1 {k: 1})<-[r:T {w: 1}]-(b:F1) ON MATCH SET r.seen = true RETURN r.w", 2, {"int:1"},
       "MATCH (a:E1)<-[r:T]-(b:F1) RETURN count(*), r.seen", {"int:1", "bool:true"}},
      // A chain: the second hop starts at the node the first found or made.
      {"", "MERGE (a:G1)-[:T]->(b:G2)-[:U]->(c:G3)", 2, {},
       "MATCH (a:G1)-[:T]->(b:G2)-[:U]->(c:G3) RETURN count(*)", {"int:1"}},
      // After WITH, and handing its variable on.
      {"CREATE (:H1 {num: 1})", "MATCH (a:H1) WITH a MERGE (a)-[:U]->(x:H2 {num: a.num}) WITH x RETURN x.num", 2,
       {"int:1"}, "MATCH (x:H2) RETURN count(x)", {"int:1"}},
      // Names reach SQL quoted.
      {"", "MERGE (n:`Q'; DROP TABLE node; --` {`x\"; --`: 1})", 2, {},
       "MATCH (n:`Q'; DROP TABLE node; --`) RETURN count(n), n.`x\"; --`", {"int:1", "int:1"}},
  };
  for (const MergeCase& c : cases) {
    if (!c.setup.empty()) {
      EXPECT_EQ(run(c.setup), "ok") << c.setup;
    }
    for (int i = 1; i < c.runs; ++i) {
      EXPECT_EQ(run(c.statement), "ok") << c.statement;
    }
    if (c.result.empty()) {
      EXPECT_EQ(run(c.statement), "ok") << c.statement;
    } else {
      EXPECT_EQ(cells(c.statement), c.result) << c.statement;
    }
    EXPECT_EQ(cells(c.check), c.expected) << c.statement;
  }
}

// A null match value fails the statement naming the key, and the statement
// leaves nothing behind; so does a malformed MERGE.
TEST_F(MergeTest, FailuresNameTheirCause) {
  ASSERT_EQ(run("CREATE (:N {id: 1})"), "ok");
  const std::pair<std::string, std::string> cases[] = {
      {"MERGE (n:M {k: null})", "'k'"},
      {"UNWIND [1, null] AS v MERGE (n:M {k: v})", "'k'"},
      {"MATCH (a:N) MERGE (a)-[:T {w: a.missing}]->(b:M)", "'w'"},
      {"MERGE (a:M)-[:T]->(b)-[:U]-(c)", "MERGE multi-hop supports only single-hop right-directed relationships"},
      {"MATCH (a:N) MERGE (a)", "already"},
  };
  for (const auto& [statement, needle] : cases) {
    const Cells result = cells(statement);
    ASSERT_EQ(result.size(), 1u) << statement;
    EXPECT_NE(result[0].find("error: "), std::string::npos) << statement;
    EXPECT_NE(result[0].find(needle), std::string::npos) << statement << ": " << result[0];
  }
  EXPECT_EQ(cells("MATCH (n) RETURN count(n)"), Cells{"int:1"});
}

}  // namespace merge_test
