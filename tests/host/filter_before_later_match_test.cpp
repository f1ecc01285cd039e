// A MATCH of several parts whose WHERE (a list comprehension, not a plain
// column test) reads more than one of them, followed by a MATCH of parts of
// its own: the cross of all the parts tests the WHERE on the first MATCH's
// rows before the later parts multiply them, instead of writing every
// crossed row and deleting those it drops. A condition that fails still
// fails only where the later MATCH has rows, on either read route.
// (bench/filter_before_later_match_bench.cpp times the cross.)

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env_scope.h"
#include "explain_texts.h"
#include "fresh_route_cases.h"
#include "memory_db_test.h"

namespace zarn_test::filter_before_later_match_test {

// Two :A with lists l, each with a :T to a :B; a :C with an :S to a :C.
constexpr const char* kGraph =
    "CREATE (:A {k: 1, l: [1, 2]})-[:T]->(:B {k: 2, l: [3]}), (:A {k: 3, l: []})-[:T]->(:B {k: 4}), "
    "(:C {k: 5})-[:S]->(:C {k: 6})";

// Keeps a = the :A of k 1 with x = the other :A (the parts' relationships
// differ, so a and x do).
constexpr const char* kFirstMatch =
    "MATCH (a:A)-[:T]->(b), (x:A)-[:T]->(y) WHERE size([v IN a.l WHERE v < x.k | v]) > 0 ";

// Fails on the :A of k 1 (a division by zero), on no row of the other.
constexpr const char* kFailingMatch =
    "MATCH (a:A)-[:T]->(b), (x:A)-[:T]->(y) WHERE size([v IN a.l | v / (x.k - x.k)]) > 0 ";

constexpr const char* kDivisionError = "error: ArithmeticError: Integer division by zero";

class FilterBeforeLaterMatchPlan : public MemoryDbTest {
 protected:
  void SetUp() override {
    MemoryDbTest::SetUp();
    ASSERT_EQ(run(kGraph), "ok");
  }
};

TEST_F(FilterBeforeLaterMatchPlan, CrossTestsTheWhereBeforeTheLaterParts) {
  const EnvScope staged(kReadFastPathSwitch, "0");
  const std::string plan =
      compact_explain(db_, (std::string(kFirstMatch) + "MATCH (c:C)-[:S]->(d) RETURN a.k, c.k").c_str());
  EXPECT_EQ(plan.find("error:"), std::string::npos) << plan;
  EXPECT_NE(plan.find("Disconnected components CROSS JOIN"), std::string::npos) << plan;
  // No binds row is written only to be deleted.
  EXPECT_EQ(plan.find("DELETE FROM \"__binds_"), std::string::npos) << plan;
}

TEST(FilterBeforeLaterMatch, RowsAndErrorsStayOnBothRoutes) {
  const std::string first = kFirstMatch;
  const std::string failing = kFailingMatch;
  const std::vector<RouteCase> cases = {
      // A later MATCH of unrelated parts, one or two of them.
      {first + "MATCH (c:C)-[:S]->(d) RETURN a.k, x.k, c.k, d.k", {"[1,3,5,6]"}},
      {first + "MATCH (c:C)-[:S]->(d), (e:C) RETURN a.k, x.k, c.k, e.k", {"[1,3,5,5]", "[1,3,5,6]"}},
      {"MATCH (a:A)-[:T]->(b), (x:A)-[:T]->(y) WHERE none(v IN [w IN a.l | w + b.k] WHERE v > x.k) "
       "MATCH (c)-[r]-(d) RETURN a.k, x.k, count(*)",
       {"[3,1,6]"}},
      // A later MATCH that shares a variable, alone or beside a part of its own.
      {first + "MATCH (b)<-[:T]-(z) RETURN a.k, b.k, z.k", {"[1,2,1]"}},
      {first + "MATCH (y)<-[r]-(z), (c:C) RETURN a.k, y.k, z.k, c.k", {"[1,4,3,5]", "[1,4,3,6]"}},
      // An OPTIONAL MATCH after, found or not.
      {first + "OPTIONAL MATCH (c:C)-[:S]->(d) WHERE c.k = a.k + 4 RETURN a.k, x.k, c.k", {"[1,3,5]"}},
      {first + "OPTIONAL MATCH (c:C)-[:S]->(d) WHERE c.k = a.k RETURN a.k, x.k, c.k", {"[1,3,null]"}},
      // Rows handed in; a first MATCH of one relationship and one node.
      {"UNWIND [1, 2] AS n MATCH (a:A)-[:T]->(b), (x:A)-[:T]->(y) WHERE size([v IN a.l WHERE v < x.k + n | v]) > 1 "
       "MATCH (c:C)-[:S]->(d) RETURN n, a.k, x.k, c.k",
       {"[1,1,3,5]", "[2,1,3,5]"}},
      {"MATCH (a:A)-[:T]->(b), (x:A) WHERE size([v IN a.l WHERE v < x.k | v]) > 1 MATCH (c:C) RETURN a.k, x.k, c.k",
       {"[1,3,5]", "[1,3,6]"}},
      // A later MATCH with no rows: no row, and no row reaches the condition.
      {first + "MATCH (c:C)-[:R]->(d) RETURN a.k", {}},
      {failing + "MATCH (c:C)-[:R]->(d) RETURN a.k", {}},
      {failing + "MATCH (c:Nope) RETURN a.k", {}},
      {failing + "MATCH (c:C)-[:S]->(d) WHERE c.k > 5 RETURN a.k", {}},
      // One with rows: the condition fails.
      {failing + "MATCH (c:C)-[:S]->(d) RETURN a.k", {kDivisionError}},
  };
  expect_cases_on_both_routes(kGraph, cases);
}

}  // namespace zarn_test::filter_before_later_match_test
