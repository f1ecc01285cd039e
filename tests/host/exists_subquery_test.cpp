// Full EXISTS { ... } subqueries end to end: the pattern-shaped body decided
// per outer row (also under OR and NOT), and the bodies that cannot be kept
// apart per outer row refused by name: paging or aggregating in a WITH or in
// the final RETURN, and other bodies under OR or deeper under NOT.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memory_db_test.h"

namespace exists_subquery_test {

struct ExistsCase {
  const char* query;
  std::vector<std::string> cells;  // rows, or {"error: ..."}
};

class ExistsSubqueryTest : public zarn_test::MemoryDbTest {
 protected:
  void SetUp() override {
    MemoryDbTest::SetUp();
    ASSERT_EQ(run("CREATE (:P {x: 1})-[:R]->(:P {x: 2}), (:P {x: 3})-[:S]->(:Q)"), "ok");
  }
};

TEST_F(ExistsSubqueryTest, PatternBodiesAreDecidedPerRow) {
  const std::vector<ExistsCase> cases{
      {"MATCH (a:P) WHERE EXISTS { MATCH (a)-[:R]->(b) } RETURN a.x", {"int:1"}},
      {"MATCH (a:P) WHERE NOT EXISTS { MATCH (a)-[:R]->(b) } RETURN a.x ORDER BY a.x", {"int:2", "int:3"}},
      {"MATCH (a:P) WHERE EXISTS { MATCH (a)-->(b) RETURN b.x } RETURN a.x ORDER BY a.x", {"int:1", "int:3"}},
      {"MATCH (a:P) WHERE a.x = 2 OR EXISTS { MATCH (a)-[:S]->() } RETURN a.x ORDER BY a.x", {"int:2", "int:3"}},
      // Statements of one text each get tables of their own.
      {"MATCH (a) WHERE EXISTS { MATCH (a)-->() } RETURN a.x ORDER BY a.x", {"int:1", "int:3"}},
      {"MATCH (x:P) WHERE EXISTS { MATCH (x)-->() } RETURN x.x ORDER BY x.x", {"int:1", "int:3"}},
  };
  for (const ExistsCase& c : cases) EXPECT_EQ(cells(c.query), c.cells) << c.query;
}

TEST_F(ExistsSubqueryTest, BodiesThatMixOuterRowsAreRefused) {
  const std::string refused = "error: Invalid query: full existential ";
  const std::vector<ExistsCase> cases{
      {"MATCH (a) WHERE EXISTS { MATCH (a)-->(b) RETURN count(b) } RETURN a",
       {refused + "subquery final RETURN with aggregates is not supported yet"}},
      {"MATCH (a) WHERE EXISTS { MATCH (a)-->(b) RETURN b LIMIT 1 } RETURN a",
       {refused + "subquery RETURN with SKIP/LIMIT is not supported yet"}},
      {"MATCH (a) WHERE EXISTS { MATCH (a)-->(b) WITH b LIMIT 1 RETURN b } RETURN a",
       {refused + "subquery WITH with SKIP/LIMIT is not supported yet"}},
      {"MATCH (a) WHERE NOT EXISTS { MATCH (a)-->(b) WITH b SKIP 1 RETURN b } RETURN a",
       {refused + "subquery WITH with SKIP/LIMIT is not supported yet"}},
      {"MATCH (a) WHERE EXISTS { MATCH (a)-->(b) WITH count(b) AS c RETURN c } RETURN a",
       {refused + "subquery WITH with aggregates is not supported yet"}},
      {"MATCH (a) WHERE a.x = 1 OR EXISTS { MATCH (a)-->(b) WITH b RETURN b } RETURN a",
       {refused + "subqueries under OR are not supported yet"}},
      {"MATCH (a) WHERE NOT (a.x = 1 AND EXISTS { MATCH (a)-->(b) WITH b RETURN b }) RETURN a",
       {refused + "subqueries are only supported as top-level WHERE conjuncts or direct NOT EXISTS conjuncts"}},
  };
  for (const ExistsCase& c : cases) EXPECT_EQ(cells(c.query), c.cells) << c.query;
}

}  // namespace exists_subquery_test
