// A MATCH that shares no variable with the rows handed to it (by WITH or
// UNWIND) is matched once and crossed with those rows, not matched again
// from each of them (seconds for some ten thousand rows when it was). The
// rows and errors stay those of the other route.
// (bench/unrelated_match_after_rows_bench.cpp times it.)

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env_scope.h"
#include "explain_texts.h"
#include "memory_db_test.h"

namespace {

struct UnrelatedCase {
  const char* cypher;
  std::vector<std::string> cells;
};

// (1:A)-[:T]->(2:B)-[:T]->(3:A)-[:S]->(1:A) and a lone (4:C), numbers in k.
class UnrelatedMatchAfterRowsTest : public zarn_test::MemoryDbTest {
 protected:
  void SetUp() override {
    MemoryDbTest::SetUp();
    ASSERT_EQ(run("CREATE (a:A {k: 1})-[:T]->(b:B {k: 2})-[:T]->(c:A {k: 3}), (c)-[:S]->(a), (:C {k: 4})"), "ok");
  }
};

TEST_F(UnrelatedMatchAfterRowsTest, PatternIsMatchedOnceForAllRows) {
  const zarn_test::EnvScope reads(zarn_test::kReadFastPathSwitch, "0");
  const std::string plan = zarn_test::compact_explain(
      db_, "MATCH (a:A) UNWIND [a.k, -a.k] AS x MATCH (b)-[:T]-(c)-[:T|S]-(d) RETURN x, b.k, d.k");
  EXPECT_EQ(plan.find("error:"), std::string::npos) << plan;
  EXPECT_NE(plan.find("Disconnected components CROSS JOIN"), std::string::npos) << plan;
}

TEST_F(UnrelatedMatchAfterRowsTest, RowsAndErrorsStayOnBothRoutes) {
  const std::vector<UnrelatedCase> cases = {
      {"MATCH (a:A) WITH a.k AS x MATCH (b)-[:T]->(c) RETURN x, b.k, c.k ORDER BY x, b.k",
       {"int:1", "int:1", "int:2", "int:1", "int:2", "int:3", "int:3", "int:1", "int:2", "int:3", "int:2", "int:3"}},
      {"MATCH (a:A) UNWIND [a.k, -a.k] AS x MATCH (b)-[:T]-(c)-[:T|S]-(d) RETURN x, b.k, d.k "
       "ORDER BY x, b.k, d.k LIMIT 3",
       {"int:-3", "int:1", "int:3", "int:-3", "int:2", "int:1", "int:-3", "int:2", "int:3"}},
      // A WHERE reading the handed rows, one reading only the pattern.
      {"MATCH (a:A) WITH a MATCH (b)-[:T]->(c) WHERE c.k > a.k RETURN a.k, b.k, c.k ORDER BY a.k, b.k",
       {"int:1", "int:1", "int:2", "int:1", "int:2", "int:3"}},
      {"MATCH (a:A) WITH a MATCH (b)-[:T]->(c:A) RETURN a.k, b.k ORDER BY a.k, b.k",
       {"int:1", "int:2", "int:3", "int:2"}},
      // Rows handed on in an order, then cut.
      {"MATCH (a:A) WITH a ORDER BY a.k DESC LIMIT 1 MATCH (b)-[:T]->(c) RETURN a.k, b.k, c.k ORDER BY b.k",
       {"int:3", "int:1", "int:2", "int:3", "int:2", "int:3"}},
      // A named variable-length path; a relationship the rows hold.
      {"MATCH (a:A) WITH a MATCH p = (b)-[:T*1..2]->(c) RETURN a.k, [n IN nodes(p) | n.k] AS ks ORDER BY a.k, ks",
       {"int:1", "json:[1,2]", "int:1", "json:[1,2,3]", "int:1", "json:[2,3]", "int:3", "json:[1,2]", "int:3",
        "json:[1,2,3]", "int:3", "json:[2,3]"}},
      {"MATCH ()-[r:S]->() WITH r MATCH (b)-[q:T]->(c) RETURN type(r), type(q), b.k ORDER BY b.k",
       {"text:S", "text:T", "int:1", "text:S", "text:T", "int:2"}},
      // A failing WHERE fails the statement only when rows reach it.
      {"MATCH (a:Nope) WITH a MATCH (b)-[:T]->(c) WHERE b.k / 0 > 1 RETURN count(*)", {"int:0"}},
      {"MATCH (a:A) WITH a MATCH (b)-[:T]->(c) WHERE b.k / 0 > 1 RETURN count(*)",
       {"error: ArithmeticError: Integer division by zero"}},
  };
  for (const char* route : {"1", "0"}) {
    const zarn_test::EnvScope scope(zarn_test::kReadFastPathSwitch, route);
    for (const UnrelatedCase& c : cases) EXPECT_EQ(cells(c.cypher), c.cells) << c.cypher << " on route " << route;
  }
}

}  // namespace
