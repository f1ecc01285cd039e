// OPTIONAL MATCH in statements that write: each row of the block keeps
// itself once per match, or once with the optional variables NULL; the
// group's WHERE decides inside the match; a NULL left by it matches
// nothing later.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memory_db_test.h"
#include "zarn.h"

namespace optional_write_test {

using Cells = std::vector<std::string>;

class OptionalWriteTest : public zarn_test::MemoryDbTest {};

TEST_F(OptionalWriteTest, EachRowKeepsItselfOncePerMatchOrOnceWithNulls) {
  ASSERT_EQ(run("CREATE (:A {k: 1}), (a2:A {k: 2}), (a3:A {k: 3}), "
                "(a2)-[:R]->({k: 20}), (a3)-[:R]->({k: 30}), (a3)-[:R]->({k: 31}), (a2)-[:S]->({k: 29})"),
            "ok");
  ASSERT_EQ(run("MATCH (a:A) OPTIONAL MATCH (a)-[:R]->(b) CREATE (:L {a: a.k, b: b.k})"), "ok");
  EXPECT_EQ(cells("MATCH (l:L) RETURN l.a, l.b ORDER BY l.a, l.b"),
            (Cells{"int:1", "null", "int:2", "int:20", "int:3", "int:30", "int:3", "int:31"}));
}

TEST_F(OptionalWriteTest, GroupWhereDecidesInsideTheMatch) {
  ASSERT_EQ(run("CREATE (a:A {k: 1})-[:R]->({v: 1}), (a)-[:R]->({v: 2}), (:A {k: 2})-[:R]->({v: 5})"), "ok");
  // A row whose matches all fail the WHERE keeps one row of NULLs.
  EXPECT_EQ(cells("MATCH (a:A) OPTIONAL MATCH (a)-[:R]->(b) WHERE b.v < 3 CREATE (:Seen) "
                  "RETURN a.k, b.v ORDER BY a.k, b.v"),
            (Cells{"int:1", "int:1", "int:1", "int:2", "int:2", "null"}));
  // Equal driving rows stay apart.
  EXPECT_EQ(cells("UNWIND [1, 1] AS x CREATE (:T) WITH x OPTIONAL MATCH (m:T) WHERE m.v = x RETURN x, m"),
            (Cells{"int:1", "null", "int:1", "null"}));
}

TEST_F(OptionalWriteTest, NullLeftByAnOptionalMatchMatchesNothingLater) {
  ASSERT_EQ(run("CREATE (:X), (:C), (p)-[:R]->(q)"), "ok");
  ASSERT_EQ(run("MATCH (x:X) OPTIONAL MATCH (x)-[:NO]->(b) WITH b MATCH (b)-[r:R]->(), (c:C) SET r.h = 1"), "ok");
  EXPECT_EQ(cells("MATCH ()-[r:R]->() RETURN r.h"), Cells{"null"});
  // Writes aimed at a NULL variable do nothing.
  ASSERT_EQ(run("OPTIONAL MATCH (n:Missing) SET n.v = 1 DELETE n"), "ok");
  EXPECT_EQ(cells("MATCH (n) RETURN count(n)"), Cells{"int:4"});
}

TEST_F(OptionalWriteTest, CorrelatesOnNamedVariablesOnly) {
  ASSERT_EQ(run("CREATE (a:A {k: 1})-[:R]->(b:B {k: 2}), (c:C {k: 3})-[:S]->(b)"), "ok");
  struct Case {
    const char* query;
    Cells expected;
  };
  const Case cases[] = {
      // The group's anonymous node is its own, not the MATCH's.
      {"MATCH ()-[:R]->(b) OPTIONAL MATCH ()-[s:S]->(b) CREATE (:Seen) RETURN type(s)", {"text:S"}},
      // Reached from the far end of a directed relationship.
      {"MATCH (b:B) OPTIONAL MATCH (x)-[:R]->(b) CREATE (:Seen) RETURN x.k", {"int:1"}},
      // Both ends bound: the relationship between them, or NULL.
      {"MATCH (a:A), (b:B) OPTIONAL MATCH (b)-[r:R]->(a) CREATE (:Seen) RETURN type(r)", {"null"}},
      // A later group correlates with an earlier group's variable.
      {"MATCH (a:A) OPTIONAL MATCH (a)-->(b) OPTIONAL MATCH (b)<-[:S]-(c) CREATE (:Seen) RETURN c.k",
       {"int:3"}},
      // Without a MATCH the group drives one row.
      {"OPTIONAL MATCH (n:Nothing) CREATE (:Seen) RETURN n", {"null"}},
  };
  for (const Case& c : cases) EXPECT_EQ(cells(c.query), c.expected) << c.query;
}

// A MATCH after an OPTIONAL MATCH reads what the group bound: rows whose
// group found nothing drop out there.
TEST_F(OptionalWriteTest, MatchAfterOptionalMatchSeesItsVariables) {
  ASSERT_EQ(run("CREATE (:A {k: 1})-[:R]->(b {k: 2})-[:R]->({k: 3}), (:A {k: 4})-[:R]->({k: 5}), (:A {k: 6})"),
            "ok");
  EXPECT_EQ(cells("MATCH (a:A) OPTIONAL MATCH (a)-[:R]->(b) MATCH (b)-[:R]->(c) CREATE (:Seen) "
                  "RETURN a.k, b.k, c.k"),
            (Cells{"int:1", "int:2", "int:3"}));
}

}  // namespace optional_write_test
