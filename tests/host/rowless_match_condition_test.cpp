// A MATCH condition that reads no variable is tested only on the rows the
// MATCH finds: over none it fails nothing, over some it is evaluated (and
// may fail) as any condition. Plain, variable-length and cartesian reads on
// both read routes.
#include <gtest/gtest.h>

#include "fresh_route_cases.h"

namespace zarn_test {
namespace {

TEST(RowlessMatchCondition, IsTestedOnlyOnTheRowsTheMatchFinds) {
  const std::string length = "error: TypeError: InvalidArgumentType: length() expects a path or a string";
  expect_cases_on_both_routes(
      kTwoChains,
      {
          // No rows: the condition is never evaluated.
          {"MATCH (a:Z) WHERE length([1]) >= 0 RETURN a", {}},
          {"MATCH (a)-[:G]->(b) WHERE length([1]) >= 0 RETURN a", {}},
          {"MATCH ()-[:G]->() WHERE length([1]) >= 0 RETURN count(*)", {"[0]"}},
          {"MATCH (a)-[:G*1..2]->(b) WHERE length([1]) >= 0 RETURN a", {}},
          {"MATCH (a:A)-[:E]->(b)<-[:F]-(c) WHERE abs(length([1, 2.5])) IS NOT NULL RETURN a.k", {}},
          {"MATCH (a0)-[{k: 0}]->(a1)<-[r2]-(a3)-[:E*1..3]-(a4:C) WHERE length(range(1, 3)) >= -1 / 3 "
           "RETURN count(a4.k) AS c",
           {"[0]"}},
          {"MATCH (a:A)-[:G]->(a), (b) WHERE length([]) IN [1.0, 2.0] RETURN b.k", {}},
          {"MATCH (a:Z), (b:B) WHERE length([1]) >= 0 RETURN b.k", {}},
          // Rows: the condition is evaluated on them.
          {"MATCH (a:A) WHERE length([1]) >= 0 RETURN a.k", {length}},
          {"MATCH (a)-[:E]->(b) WHERE length([1]) >= 0 RETURN a.k", {length}},
          {"MATCH ()-[:E]->() WHERE length([1]) >= 0 RETURN count(*)", {length}},
          {"MATCH (a)-[:E*1..2]->(b) WHERE length([1]) >= 0 RETURN a.k", {length}},
          {"MATCH (a:A), (b:C) WHERE length([1]) >= 0 RETURN a.k", {length}},
          {"MATCH (a:A)-[:F]->(b) WHERE 1 < 2 RETURN b.k", {"[5]"}},
          {"MATCH (a:A)-[:F]->(b), (c:C) WHERE size([1]) = 1 RETURN b.k, c.k", {"[5,3]"}},
          {"MATCH (a)-[:E*2]->(b) WHERE NOT size([1]) = 2 RETURN b.k", {"[3]"}},
          {"MATCH (a:A)-[:F]->(b) WHERE size([1]) = 2 RETURN b.k", {}},
      });
}

// The condition waits for the whole row: a node table with rows, joined to
// a relationship or a walk that finds none, does not test it.
TEST(RowlessMatchCondition, WaitsForTheWholeJoinedRow) {
  const std::string length = "error: TypeError: InvalidArgumentType: length() expects a path or a string";
  expect_cases_on_both_routes(
      "CREATE (n0:A:C {i: 2, l: [1, 2]}), (n1:A:B {i: -1})-[:S {w: 1, f: 0.0}]->(n0)",
      {
          {"MATCH (a0)-[{f: 0.0}]->(a1)<-[r2]-(a3)-[:R*1..3]-(a4:C) WHERE length(range(1, 3)) >= -1 / 3 "
           "RETURN count(a4.l[1]) AS c1",
           {"[0]"}},
          {"MATCH (a3)-[:R*1..3]-(a4) WHERE length([1]) >= 0 RETURN count(*)", {"[0]"}},
          {"MATCH (a0)-[{f: 0.0}]->(a1)<-[r2]-(a3) WHERE length([1]) >= 0 RETURN count(*)", {"[0]"}},
          {"MATCH (a0)-[{f: 0.0}]->(a1) WHERE length([1]) >= 0 RETURN count(*)", {length}},
          {"MATCH (a0)-[:S*1..2]->(a1) WHERE length([1]) >= 0 RETURN count(*)", {length}},
      });
}

}  // namespace
}  // namespace zarn_test
