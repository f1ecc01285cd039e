// A MATCH comparing a node property with a value computed from earlier
// clauses' variables (b.i = (x * 7919) % 3000 + 1, abs(x) = b.i): the staged
// route computes the value once per incoming row and finds the nodes
// through the property indexes. Rows and errors stay those of comparing it
// with every node. (bench/computed_lookup_values_bench.cpp times it.)

#include <gtest/gtest.h>

#include <string>

#include "env_scope.h"
#include "explain_texts.h"
#include "fresh_route_cases.h"

namespace zarn_test {
namespace {

// Integers 1 to 4, the text '4' and the float 2.5 under one key.
constexpr const char* kValues =
    "CREATE (:V {i: 1}), (:V {i: 2}), (:V {i: 3}), (:V {i: 4}), (:V {i: '4'}), (:V {i: 2.5})";

TEST(ComputedLookupValues, RowsAreThoseOfComparingEveryNode) {
  expect_cases_on_both_routes(
      kValues,
      {
          {"UNWIND [1, 2, 3] AS x MATCH (b:V) WHERE b.i = x + 1 RETURN x, b.i", {"[1,2]", "[2,3]", "[3,4]"}},
          {"UNWIND [1, 2, 3] AS x MATCH (b:V) WHERE x * 2 = b.i RETURN x, b.i", {"[1,2]", "[2,4]"}},
          {"UNWIND [-1, -3] AS x MATCH (b:V) WHERE b.i = abs(x) RETURN x, b.i", {"[-1,1]", "[-3,3]"}},
          {"UNWIND [3, 4] AS x MATCH (b:V) WHERE b.i = toString(x) RETURN x, b.i", {"[4,\"4\"]"}},
          {"UNWIND [1.0, 1.5] AS x MATCH (b:V) WHERE b.i = x + 1 RETURN b.i", {"[2.5]", "[2]"}},
          {"UNWIND [1, null] AS x MATCH (b:V) WHERE b.i = x + 1 RETURN b.i", {"[2]"}},
          {"UNWIND [[1], [2]] AS x MATCH (b:V) WHERE b.i = x + [] RETURN b.i", {}},
          {"UNWIND [1, 2] AS x WITH x MATCH (b:V) WHERE b.i = x % 2 + 3 RETURN x, b.i", {"[1,4]", "[2,3]"}},
          {"MATCH (a:V) WHERE a.i = 1 WITH a MATCH (b:V) WHERE b.i = a.i + 2 RETURN b.i", {"[3]"}},
          {"UNWIND [1, 2] AS x MATCH (a:V {i: x}) MATCH (b:V) WHERE b.i = x + 2 CREATE (a)-[:U]->(b) "
           "RETURN count(*)",
           {"[2]"},
           "MATCH (a)-[:U]->(b) RETURN a.i, b.i",
           {"[1,3]", "[2,4]"}},
          {"UNWIND [1, 2] AS x MATCH (b:V) WHERE b.i = x + 2 SET b.x = x RETURN count(*)",
           {"[2]"},
           "MATCH (b {i: 4}) RETURN b.x",
           {"[2]"}},
      });
}

// A value that fails for a row raises only where a node could be compared
// with it.
TEST(ComputedLookupValues, AFailingValueRaisesWhereANodeIsCompared) {
  constexpr const char* kProduct = "error: TypeError: multiplication operands must be numeric";
  expect_cases_on_both_routes(
      kValues,
      {
          {"UNWIND [1, 'x'] AS x MATCH (b:V) WHERE b.i = x * 2 RETURN b.i", {kProduct}},
          {"UNWIND [1, 'x'] AS x MATCH (b:W) WHERE b.i = x * 2 RETURN b.i", {}},
          {"UNWIND ['x'] AS x MATCH (a:V {i: 9}), (b:V) WHERE b.i = x * 2 RETURN b.i", {}},
          {"MATCH (a:V) WHERE a.i = 1 WITH a, 'x' AS x MATCH (b:W) WHERE b.i = x * 2 RETURN b.i", {}},
      });
}

// The staged route finds the nodes through the property index instead of
// crossing every incoming row with every node.
TEST(ComputedLookupValues, NodesAreFoundThroughThePropertyIndex) {
  SwitchedDb db(kReadFastPathSwitch, "0", kValues);
  for (const char* statement : {
           "UNWIND range(1, 300) AS x MATCH (b:V) WHERE b.i = (x * 7919) % 3000 + 1 RETURN count(*)",
           "UNWIND range(1, 300) AS x WITH x MATCH (b:V) WHERE abs(x) = b.i RETURN count(*)",
       }) {
    EXPECT_NE(explained_sql(db.db(), statement).find("INDEXED BY idx_np_key_num"), std::string::npos) << statement;
  }
}

}  // namespace
}  // namespace zarn_test
