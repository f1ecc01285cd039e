// A later MATCH of unrelated parts crosses them with the rows handed to it;
// its WHERE drops most of what the cross makes. The INSERT that crosses
// them tests the WHERE as it makes the rows, so a dropped row is never
// written, and a path handed along is copied only onto the rows that stay.
// The rows and errors stay those of the other route.
// (bench/unread_carried_path_bench.cpp times them.)

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env_scope.h"
#include "explain_texts.h"
#include "memory_db_test.h"

namespace {

struct CrossCase {
  const char* cypher;
  std::vector<std::string> cells;
};

// (1:A)->(2:B)->(3:A)->(1:A) and (4:C)->(5:C)->(6:A), numbers in k.
class FilteredComponentCrossTest : public zarn_test::MemoryDbTest {
 protected:
  void SetUp() override {
    MemoryDbTest::SetUp();
    ASSERT_EQ(run("CREATE (a:A {k: 1})-[:T]->(b:B {k: 2})-[:T]->(c:A {k: 3}), (c)-[:T]->(a), "
                  "(:C {k: 4})-[:T]->(:C {k: 5})-[:T]->(:A {k: 6})"),
              "ok");
  }
};

TEST_F(FilteredComponentCrossTest, CrossTestsTheWhereAsItMakesTheRows) {
  const zarn_test::EnvScope reads(zarn_test::kReadFastPathSwitch, "0");
  const std::string plan = zarn_test::compact_explain(
      db_,
      "MATCH p = (a)-->(b) UNWIND [a.k, b.k] AS x MATCH (c), (d), (e), (f) WHERE c.k + d.k + e.k + f.k = x "
      "RETURN count(head([p]))");
  EXPECT_EQ(plan.find("error:"), std::string::npos) << plan;
  EXPECT_NE(plan.find("Disconnected components CROSS JOIN"), std::string::npos) << plan;
  // No binds row is written only to be deleted.
  EXPECT_EQ(plan.find("DELETE FROM \"__binds_"), std::string::npos) << plan;
}

TEST_F(FilteredComponentCrossTest, RowsAndErrorsStayOnBothRoutes) {
  const std::vector<CrossCase> cases = {
      {"MATCH p = (a)-->(b) UNWIND [a.k, b.k] AS x MATCH (c), (d), (e), (f) WHERE c.k + d.k + e.k + f.k = x "
       "RETURN count(head([p]))",
       {"int:19"}},
      {"MATCH p = (a)-->(b) UNWIND [a.k, b.k] AS x MATCH (c), (d) WHERE c.k + d.k = x "
       "RETURN [p][0] = p AS same, length(p) AS len, count(*) AS n",
       {"bool:true", "int:1", "int:22"}},
      {"MATCH p = (a)-->(b) UNWIND [a.k] AS x MATCH (c), (d) WHERE c.k * d.k = x "
       "RETURN a.k, c.k, d.k, [n IN nodes(p) | n.k] AS ks ORDER BY a.k, c.k, d.k",
       {"int:1", "int:1", "int:1", "json:[1,2]", "int:2", "int:1", "int:2", "json:[2,3]", "int:2", "int:2", "int:1",
        "json:[2,3]", "int:3", "int:1", "int:3", "json:[3,1]", "int:3", "int:3", "int:1", "json:[3,1]", "int:4",
        "int:1", "int:4", "json:[4,5]", "int:4", "int:2", "int:2", "json:[4,5]", "int:4", "int:4", "int:1",
        "json:[4,5]", "int:5", "int:1", "int:5", "json:[5,6]", "int:5", "int:5", "int:1", "json:[5,6]"}},
      {"MATCH p = (a)-->(b) UNWIND [a.k] AS x MATCH (c), (d) WHERE c.k = x AND d.k = x "
       "RETURN nodes(p)[0].k AS s, c.k ORDER BY s",
       {"int:1", "int:1", "int:2", "int:2", "int:3", "int:3", "int:4", "int:4", "int:5", "int:5"}},
      // After an OPTIONAL MATCH whose path may be missing.
      {"MATCH p = (a:A)-->(b) OPTIONAL MATCH q = (b)-->(z:A) MATCH (c), (d) WHERE c.k + d.k = a.k + 3 "
       "RETURN a.k, length(q), count(*) ORDER BY a.k",
       {"int:1", "int:1", "int:3", "int:3", "null", "int:5"}},
      {"MATCH p = (a:A)-->(b) OPTIONAL MATCH q = (b)-->(z:A) UNWIND [a.k] AS x MATCH (c), (d) "
       "WHERE c.k + d.k = x + coalesce(z.k, 0) RETURN x, [n IN nodes(q) | n.k] AS qs, count(*) ORDER BY x",
       {"int:1", "json:[2,3]", "int:3", "int:3", "null", "int:2"}},
      // No rows before the MATCH; a part's own condition beside the WHERE.
      {"MATCH (c), (d) WHERE c.k + d.k = 5 RETURN c.k, d.k ORDER BY c.k",
       {"int:1", "int:4", "int:2", "int:3", "int:3", "int:2", "int:4", "int:1"}},
      {"MATCH p = (a)-->(b) UNWIND [a.k] AS x MATCH (c:C), (d) WHERE c.k + d.k = x + 4 AND d.k > 1 "
       "RETURN x, c.k, d.k ORDER BY x, c.k, d.k",
       {"int:2", "int:4", "int:2", "int:3", "int:4", "int:3", "int:3", "int:5", "int:2", "int:4", "int:4", "int:4",
        "int:4", "int:5", "int:3", "int:5", "int:4", "int:5", "int:5", "int:5", "int:4"}},
      // A WHERE that is NULL on every row.
      {"MATCH p = (a)-->(b) UNWIND [a.k] AS x MATCH (c), (d) WHERE c.k + d.nope = x RETURN count(p)", {"int:0"}},
      // Parts whose relationships must differ.
      {"MATCH p = (a)-->(b) UNWIND [a.k] AS x MATCH (c)-->(d), (e)-->(f) WHERE c.k + e.k = x RETURN count(p)",
       {"int:8"}},
      // A WHERE that fails fails the statement.
      {"MATCH (a:A) UNWIND [a.k] AS x MATCH (c), (d) WHERE c.k / (d.k - d.k) = x RETURN count(*)",
       {"error: ArithmeticError: Integer division by zero"}},
  };
  for (const char* route : {"1", "0"}) {
    const zarn_test::EnvScope scope(zarn_test::kReadFastPathSwitch, route);
    for (const CrossCase& c : cases) EXPECT_EQ(cells(c.cypher), c.cells) << c.cypher << " on route " << route;
  }
}

}  // namespace
