// Rows a MATCH hands to a later MATCH (after an UNWIND that reads it, or
// after an OPTIONAL MATCH) carry only the variables a later clause may read:
// a path or a relationship list nothing reads is not built for every row.
// The rows stay right on every route, whatever the later clauses read.
// (bench/unread_carried_path_bench.cpp times them.)

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env_scope.h"
#include "explain_texts.h"
#include "memory_db_test.h"

namespace {

struct CarriedReadCase {
  const char* cypher;
  std::vector<std::string> cells;
};

// Nodes :P {k: 1..4} in a chain (i)-[:T]->(i + 1).
class UnreadCarriedValuesTest : public zarn_test::MemoryDbTest {
 protected:
  void SetUp() override {
    MemoryDbTest::SetUp();
    ASSERT_EQ(run("UNWIND range(1, 4) AS i CREATE (:P {k: i})"), "ok");
    ASSERT_EQ(run("MATCH (a:P), (b:P) WHERE b.k = a.k + 1 CREATE (a)-[:T]->(b)"), "ok");
  }
};

TEST_F(UnreadCarriedValuesTest, PathNobodyReadsIsNotCarried) {
  const zarn_test::EnvScope reads(zarn_test::kReadFastPathSwitch, "0");
  const std::string plan = zarn_test::compact_explain(
      db_, "MATCH p = (a:P)-[r:T*1..2]->(b) UNWIND keys(a) AS x MATCH (c:P {k: b.k})-[:T]->(d) RETURN d.k");
  EXPECT_EQ(plan.find("error:"), std::string::npos) << plan;
  // Neither the path nor the relationship list becomes a column.
  EXPECT_EQ(plan.find("AS \"p\""), std::string::npos) << plan;
  EXPECT_EQ(plan.find("AS \"r\""), std::string::npos) << plan;
}

TEST_F(UnreadCarriedValuesTest, LaterClausesStillSeeWhatTheyRead) {
  const std::vector<CarriedReadCase> cases = {
      {"MATCH p = (a:P)-[r:T*1..2]->(b) UNWIND [a.k] AS x MATCH (c:P {k: x}) "
       "RETURN c.k, count(*) ORDER BY c.k",
       {"int:1", "int:2", "int:2", "int:2", "int:3", "int:1"}},
      // The path and the relationship list, read after the MATCH.
      {"MATCH p = (a:P)-[r:T*1..2]->(b) UNWIND [a.k] AS x MATCH (c:P {k: x}) "
       "RETURN c.k, length(p), size(r) ORDER BY c.k, length(p)",
       {"int:1", "int:1", "int:1", "int:1", "int:2", "int:2", "int:2", "int:1", "int:1", "int:2", "int:2", "int:2",
        "int:3", "int:1", "int:1"}},
      // A later * passes on everything.
      {"MATCH p = (a:P)-[r:T*1..2]->(b) UNWIND [a.k] AS x MATCH (c:P {k: x}) WITH * RETURN count(p), count(r)",
       {"int:5", "int:5"}},
      // Nothing is read later: the rows pass on without columns.
      {"MATCH p = (a:P)-[:T]->(b) UNWIND [1] AS x MATCH (c:P) RETURN count(*)", {"int:12"}},
      // A variable read only inside an EXISTS subquery.
      {"MATCH (a:P)-[r:T]->(b) UNWIND [a] AS x MATCH (c:P) WHERE EXISTS { (c)-[:T]->(b) } RETURN count(r)",
       {"int:3"}},
      // A variable the later pattern joins on.
      {"MATCH (a:P {k: 1})-[r:T]->(b) UNWIND [1] AS x MATCH (b)-[:T]->(c) RETURN c.k", {"int:3"}},
      // A variable only a later ORDER BY reads.
      {"MATCH (a:P)-[r:T]->(b) UNWIND [a.k] AS x MATCH (c:P {k: x}) WITH c ORDER BY b.k DESC LIMIT 1 RETURN c.k",
       {"int:3"}},
      // After an OPTIONAL MATCH.
      {"MATCH p = (a:P)-[:T]->(b) OPTIONAL MATCH (b)-[:T]->(z) MATCH (c:P {k: a.k}) RETURN c.k, z.k ORDER BY c.k",
       {"int:1", "int:3", "int:2", "int:4", "int:3", "null"}},
  };
  for (const char* route : {"1", "0"}) {
    const zarn_test::EnvScope scope(zarn_test::kReadFastPathSwitch, route);
    for (const CarriedReadCase& c : cases) EXPECT_EQ(cells(c.cypher), c.cells) << c.cypher << " on route " << route;
  }
}

}  // namespace
