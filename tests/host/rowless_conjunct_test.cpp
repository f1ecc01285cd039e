// A condition that reads no variable is evaluated only on rows that reach
// it, on both read routes: beside a condition that reads the row (in MATCH,
// OPTIONAL MATCH and WITH WHERE) only on the rows that one keeps, and in a
// WITH that sorts and pages, only after the sort has read every row.
#include <gtest/gtest.h>

#include <string>

#include "fresh_route_cases.h"

namespace zarn_test {
namespace {

constexpr const char* kPropertyOfText =
    "error: TypeError: InvalidArgumentValue: property access expects a node, relationship, map, or null";

TEST(RowlessConjunct, IsEvaluatedOnlyOnRowsTheOtherConjunctsKeep) {
  // [1, 'a'][1].name fails at run time; no node has k above 5.
  expect_cases_on_both_routes(
      kTwoChains,
      {
          {"MATCH (n) WHERE n.k > 5 AND [1, 'a'][1].name = 1 RETURN n.k", {}},
          {"MATCH (n) WHERE [1, 'a'][1].name = 1 AND n.k > 5 RETURN count(*)", {"[0]"}},
          {"MATCH (a)-[:E]->(b) WHERE a.k > 5 AND [1, 'a'][1].name = 1 RETURN a.k", {}},
          {"MATCH (n) WITH n WHERE n.k > 5 AND [1, 'a'][1].name = 1 RETURN n.k", {}},
          {"MATCH (n) WITH n WHERE n.k > 5 AND [1, 'a'][1].name = 1 RETURN count(*)", {"[0]"}},
          {"MATCH (n) WITH n.k AS k WHERE k > 5 AND [1, 'a'][1].name = 1 RETURN k", {}},
          {"MATCH (n) WITH DISTINCT n.k AS k WHERE k > 5 AND [1, 'a'][1].name = 1 RETURN k", {}},
          {"MATCH (n) WITH n.k AS k ORDER BY k WHERE k > 5 AND [1, 'a'][1].name = 1 RETURN k", {}},
          {"UNWIND [1, 2] AS k WITH k WHERE k > 5 AND [1, 'a'][1].name = 1 RETURN k", {}},
          {"MATCH (a:A) OPTIONAL MATCH (a)-[:E]->(b) WHERE b.k > 5 AND [1, 'a'][1].name = 1 RETURN a.k, b.k",
           {"[1,null]", "[4,null]"}},
          // Where a row passes the other conjuncts, the failing one is evaluated.
          {"MATCH (n) WHERE n.k > 4 AND [1, 'a'][1].name = 1 RETURN n.k", {kPropertyOfText}},
          {"MATCH (n) WITH n WHERE n.k > 4 AND [1, 'a'][1].name = 1 RETURN n.k", {kPropertyOfText}},
          {"MATCH (n) WITH n.k AS k WHERE k > 4 AND [1, 'a'][1].name = 1 RETURN k", {kPropertyOfText}},
          {"MATCH (a:A) OPTIONAL MATCH (a)-[:E]->(b) WHERE b.k > 0 AND [1, 'a'][1].name = 1 RETURN a.k",
           {kPropertyOfText}},
          // One that does not fail still filters.
          {"MATCH (n) WHERE n.k > 2 AND size([1]) = 1 RETURN n.k", {"[3]", "[4]", "[5]"}},
          {"MATCH (n) WITH n.k AS k WHERE k > 2 AND size([1]) = 2 RETURN k", {}},
      });
}

// Beside a condition on one node, the failing one still waits for the whole
// joined row: a node that passes, in a pattern its relationships do not
// complete, does not evaluate it.
TEST(RowlessConjunct, WaitsForTheWholeJoinedRow) {
  expect_cases_on_both_routes(
      "CREATE (n0:A:B), (:B:C), (n2:B)-[:T]->(n0)",
      {
          {"MATCH (a)-[*1]-(b:A)-[r]-(b) WHERE a.k = r.w AND [{name: 1}, 'a'][1].name = 1 RETURN 1 AS c", {}},
          {"MATCH (a)-[*1]-(b:A)-[r]-(b) WHERE 4.0 >= 3.0 + CASE r.w WHEN 2 THEN 3 END "
           "MATCH (b)-->(b)<-[r]-(c:C) WHERE [{name: 1}, 'a'][1].name = 1 RETURN 1 AS c",
           {}},
      });
  expect_cases_on_both_routes(
      "CREATE (:B:C {k: 1}), (:A {k: 6}), (:B {k: 1})-[:E]->(:B {k: 2})",
      {
          {"MATCH (a)-->(a)<-[r]-(b:C) WHERE b:B AND [{name: 1}, 'a'][1].name = 1 RETURN 1 AS c", {}},
          {"MATCH (a)-[:E]->(b) WHERE a.k > 5 AND [{name: 1}, 'a'][1].name = 1 RETURN 1 AS c", {}},
          {"MATCH (a:A), (b:Z) WHERE a.k > 5 AND [{name: 1}, 'a'][1].name = 1 RETURN 1 AS c", {}},
          {"MATCH (a)-[:E*1..2]->(b) WHERE a.k > 5 AND [{name: 1}, 'a'][1].name = 1 RETURN 1 AS c", {}},
          {"MATCH (a)-[:E]->(b), (c) WHERE c.k > 5 AND [{name: 1}, 'a'][1].name = 1 RETURN 1 AS c",
           {kPropertyOfText}},
          {"MATCH (a)-[:E]->(b) WHERE b.k = 2 AND [{name: 1}, 'a'][0].name = 1 RETURN a.k", {"[1]"}},
      });
  // A relationship's property test is a term of the same loop as the
  // condition, which waits for it too.
  expect_cases_on_both_routes(
      "CREATE (:C {b: true})-[:R {w: 1}]->(:D)",
      {
          {"MATCH (a:C {b: true})-[:R {w: -1}]-(b) WHERE [{name: 1}, 'a'][1].name = 1 RETURN a.b", {}},
          {"MATCH (a:C {b: true})-[:R {w: 1}]-(b) WHERE [{name: 1}, 'a'][1].name = 1 RETURN a.b", {kPropertyOfText}},
      });
}

// A WITH's ORDER BY computes its key for every row before the WHERE that
// follows its LIMIT filters them: a key that fails fails the query, even
// where the WHERE, reading no variable, is false.
TEST(RowlessConjunct, PagedWithSortsEveryRowBeforeItsCondition) {
  expect_cases_on_both_routes(
      "CREATE (:A {x: '1'}), (:A {x: 2})",
      {
          {"MATCH (a:A) WITH a.x.name AS v ORDER BY v LIMIT 5 WHERE toInteger(-1.5) = 0 RETURN 1 AS c",
           {kPropertyOfText}},
          {"MATCH (a:A) WITH 'b' AS w, a.x.name AS v ORDER BY v, w LIMIT 5 WHERE false RETURN w", {kPropertyOfText}},
          {"MATCH (a:A) WITH a.x AS v ORDER BY v LIMIT 1 WHERE toInteger(-1.5) = 0 RETURN v", {}},
          {"MATCH (a:A) WITH a.x AS v ORDER BY v LIMIT 1 WHERE size([1]) = 1 RETURN v", {"[\"1\"]"}},
      });
}

// Conjuncts that may fail are evaluated, left to right, only on rows the
// conjuncts that cannot fail keep, even where they read a node bound before
// those conjuncts' nodes.
TEST(RowlessConjunct, AConjunctThatMayFailWaitsForThoseBeforeIt) {
  constexpr const char* kLengthOfList = "error: TypeError: InvalidArgumentType: length() expects a path or a string";
  expect_cases_on_both_routes(
      "CREATE (:A:C)<-[:X]-(:L {l: [1]})-[:R]->(:M {s: 'x'})",
      {
          {"MATCH (:A:C)<--(a)-[:R]->(b) WHERE b.s = 'B' AND length(a.l) IN [2, 1] RETURN b.s", {}},
          {"MATCH (:A:C)<--(a)-[:R]->(b) WHERE replace(b.s, 'a', 'x') = 'B' AND length(a.l) = 1 RETURN b.s", {}},
          {"MATCH (a)-[:R]->(b) WITH a, b WHERE b.s = 'B' AND a.l[0] + 'x' = 1 RETURN b.s", {}},
          {"MATCH (:A:C)<--(a)-[:R]->(b) WHERE length(a.l) IN [2, 1] AND b.s = 'B' RETURN b.s", {}},
          {"MATCH (:A:C)<--(a)-[:R]->(b) WHERE length(a.l) IN [2, 1] AND a.l[0] + 'x' = 1 RETURN b.s", {kLengthOfList}},
          {"MATCH (:A:C)<--(a)-[:R]->(b) WHERE b.s = 'x' AND length(a.l) IN [2, 1] RETURN b.s", {kLengthOfList}},
          {"MATCH (a:L) WHERE length(a.l) = 1 WITH a WHERE a.k IS NOT NULL RETURN a.l", {kLengthOfList}},
          {"MATCH (a:L) WHERE [{name: 1}, 'a'][1].name = 1 WITH a WHERE a IS NULL RETURN a.l", {kPropertyOfText}},
      });
}

// A WITH that projects values (constants among them) has its condition
// tested only on whole rows of the MATCH before: here no :C node has an
// outgoing :T, so no row reaches any condition.
TEST(RowlessConjunct, WithProjectingValuesWaitsForTheMatchedRows) {
  constexpr const char* kLengthOfList = "error: TypeError: InvalidArgumentType: length() expects a path or a string";
  expect_cases_on_both_routes(
      "CREATE (n0 {i: 3}), (n1:A:C {i: 3}), (n0)-[:T]->(n1)",
      {
          {"MATCH (:C)-[:T]->() WITH 1 AS x WHERE length([1] + 1) > 3 RETURN x", {}},
          {"MATCH (:C)-[:T]->() WITH 1 AS x WHERE x + length([1] + 1) > 3 RETURN x", {}},
          {"MATCH (c:C)-[:T]->() WITH c.i AS k WHERE length([1] + 1) > 3 RETURN k", {}},
          {"MATCH (c:C)-[:T]->() WITH c.i AS k WHERE k + length([1] + 1) > 3 RETURN k", {}},
          {"MATCH (c:C)-[:T]->(d) WITH c.i AS k, 1 AS x WHERE x + length([1] + 1) > 3 RETURN k", {}},
          {"MATCH (c:C)-[:T]->(d) WITH c.i AS k WITH k, 1 AS x WHERE x + length([1] + 1) > 3 RETURN k", {}},
          {"MATCH (c:C)-[:T]->(d) WITH 1 AS x WITH x WHERE length([1] + 1) > 3 RETURN x", {}},
          {"MATCH (c:C)-[:T]->(d) WITH DISTINCT 1 AS x WHERE length([1] + 1) > 3 RETURN x", {}},
          {"MATCH (c:C)-[:T]->(d) WITH 1 AS x LIMIT 3 WHERE length([1] + 1) > 3 RETURN x", {}},
          // A row that does reach the condition evaluates it.
          {"MATCH (c)-[:T]->() WITH 1 AS x WHERE length([1] + 1) > 3 RETURN x", {kLengthOfList}},
          {"MATCH (c) WITH c.i AS k WITH k WHERE k + length([1] + 1) > 3 RETURN k", {kLengthOfList}},
          {"MATCH (c) WITH c.i AS k, 2 AS x WHERE k + x > 4 RETURN k", {"[3]", "[3]"}},
      });
}

// A MATCH condition, or an earlier WITH's, that may fail is evaluated on
// every row it sees, even where a later WITH's condition drops that row.
TEST(RowlessConjunct, ALaterWithConditionWaitsForTheConditionsBeforeIt) {
  constexpr const char* kToUpper = "error: TypeError: toUpper() argument must be a string";
  expect_cases_on_both_routes(
      "CREATE (:A {k: 1}), (:A {k: 2})",
      {
          {"MATCH (n) WHERE toUpper(n.k) = 'A' WITH n.k AS k WHERE k > 5 RETURN k", {kToUpper}},
          {"MATCH (n) WHERE toUpper(n.k) = 'A' WITH n.k AS k WHERE '' IN ['b'] RETURN k", {kToUpper}},
          {"MATCH (n) WITH n.k AS k WHERE toUpper(k) = 'A' WITH k WHERE k > 5 RETURN k", {kToUpper}},
          {"MATCH (n) WHERE [{name: 1}, 'a'][1].name = 1 WITH n.k + 1 AS k WHERE '' IN ['b', 2] RETURN k",
           {kPropertyOfText}},
          {"MATCH (n) WHERE n.k > 1 WITH n.k AS k WHERE k > 5 RETURN k", {}},
          {"MATCH (n) WITH n.k AS k WHERE k > 1 WITH k WHERE k < 5 RETURN k", {"[2]"}},
      });
}

// A later MATCH's condition that may fail sees only the rows every earlier
// MATCH's condition keeps: where one is null or false (a1 has no l, its
// name is no number), the later one is not evaluated.
TEST(RowlessConjunct, ALaterMatchConditionWaitsForTheEarlierMatchConditions) {
  constexpr const char* kDaysNotNumeric = "error: ArgumentError: temporal constructor field 'days' must be numeric";
  static constexpr const char* kDaysNull = "duration({days: toIntegerOrNull(a1.name)}) IS NULL";
  const auto query = [](const std::string& clauses, const std::string& returned) {
    return clauses + " WHERE " + kDaysNull + " RETURN " + returned;
  };
  expect_cases_on_both_routes(
      "CREATE (n0:B {name: 'n0'}), (n1:A {name: 'n2'}), (n1)-[:R]->(n1), (n1)-[:R]->(n0)",
      {
          {query("MATCH (a1) WHERE size(a1.l) IN [1, 2] MATCH (a5)--(a1)", "1"), {}},
          {query("MATCH (a1) WHERE size(a1.name) > 5 MATCH (a5)--(a1)", "1"), {}},
          {query("MATCH (a1)-[*0..2]-(a2) WHERE size(a1.l) IN [1, 2] MATCH (a5)--(a1)", "1"), {}},
          {query("MATCH (a1) WHERE size(a1.name) > 5 MATCH (a1)-[*1..2]-(a5)", "1"), {}},
          {query("MATCH (a1) WHERE size(a1.l) IN [1, 2] MATCH (a5)--(a1) WHERE a5.name = 'n0' MATCH (a1)-->(a6)",
                 "1"),
           {}},
          {query("MATCH (a1:A) MATCH (a5)--(a1) WHERE size(a5.l) IN [1] MATCH (a1)-[*1..2]->(a6)", "1"), {}},
          {query("MATCH (a1) WHERE size(a1.name) = 2 MATCH (a5)--(a1) WHERE toUpper(a5.name) = 'X' MATCH (a6)--(a1)",
                 "1"),
           {}},
          // Patterns sharing no variable: each part's rows are tested apart.
          {"MATCH (a5:A) WHERE size(a5.l) IN [1, 2] MATCH (a1:B) WHERE " + std::string(kDaysNull) + " RETURN 1", {}},
          // Where every earlier condition holds, the later one is evaluated.
          {query("MATCH (a1) WHERE size(a1.name) = 2 MATCH (a5)--(a1)", "1"), {kDaysNotNumeric}},
          {query("MATCH (a1:A) MATCH (a5)--(a1) WHERE size(a5.name) = 2 MATCH (a6)--(a1)", "1"), {kDaysNotNumeric}},
          {"MATCH (a1) WHERE size(a1.name) = 2 MATCH (a1)-->(a5) WHERE toIntegerOrNull(a1.name) IS NULL "
           "RETURN a5.name",
           {"[\"n0\"]", "[\"n2\"]"}},
          // OPTIONAL MATCH tests its condition on each candidate of a kept row.
          {query("MATCH (a1) WHERE size(a1.l) IN [1, 2] OPTIONAL MATCH (a5)--(a1)", "1"), {}},
          {query("MATCH (a1:A) WHERE size(a1.name) = 2 OPTIONAL MATCH (a5)--(a1)", "1"), {kDaysNotNumeric}},
      });
}

// A property map that reads another variable ({i: a.i}) rejects candidates
// before a condition reading no variable is evaluated on them.
TEST(RowlessConjunct, WaitsForPropertyMapsReadingOtherVariables) {
  expect_cases_on_both_routes(
      "CREATE (:B:C {i: 2})<-[:S]-(:C {i: 3, f: 2.5})",
      {
          {"MATCH (a:C {f: 2.5}) MATCH (b:B {i: a.i}) WHERE [{name: 1}, 'a'][1].name = 1 RETURN 1 AS c", {}},
          {"MATCH (a:C {f: 2.5}) MATCH (x)-[*1..3]-(b:B {i: a.i}) WHERE [{name: 1}, 'a'][1].name = 1 RETURN 1 AS c", {}},
          {"MATCH (a:C {f: 2.5}) MATCH (x)-[:S]-(b:B {i: a.i}) WHERE [{name: 1}, 'a'][1].name = 1 RETURN 1 AS c", {}},
          {"MATCH (a:C {f: 2.5}) MATCH (b:C {i: a.i}) WHERE [{name: 1}, 'a'][1].name = 1 RETURN 1 AS c",
           {kPropertyOfText}},
          {"MATCH (a:C {f: 2.5}) MATCH (b:C {i: a.i}) WHERE b.f > 1 RETURN b.i", {"[3]"}},
      });
}

}  // namespace
}  // namespace zarn_test
