// An OPTIONAL MATCH's WHERE is evaluated once per candidate match, and only
// on candidates the rows reach: a condition that reads no variable and
// fails is not evaluated where the pattern matches nothing for the rows, on
// both read routes and before a write.
#include <gtest/gtest.h>

#include "fresh_route_cases.h"

namespace zarn_test {
namespace {

constexpr const char* kOptionalPropertyOfText =
    "error: TypeError: InvalidArgumentValue: property access expects a node, relationship, map, or null";
constexpr const char* kOptionalDivisionByZero = "error: ArithmeticError: Integer division by zero";

// kTwoChains: only (:A {k: 1}) has an :E relationship, only (:A {k: 4}) an :F one.
TEST(OptionalRowlessWhere, IsEvaluatedOnlyOnCandidateMatches) {
  expect_cases_on_both_routes(
      kTwoChains,
      {
          // No candidate match: the failing condition is never evaluated.
          {"MATCH (a:A) OPTIONAL MATCH (a)-[:R]->(m) WHERE [1, 'a'][1].name = 1 RETURN a.k, m",
           {"[1,null]", "[4,null]"}},
          {"MATCH (a:A) OPTIONAL MATCH (a)-[:R]->(m) WHERE 1 / size([]) = 1 RETURN a.k, m", {"[1,null]", "[4,null]"}},
          {"MATCH (a:A) OPTIONAL MATCH (m:Z) WHERE [1, 'a'][1].name = 1 RETURN a.k, m", {"[1,null]", "[4,null]"}},
          {"OPTIONAL MATCH (m:Z) WHERE [1, 'a'][1].name = 1 RETURN m", {"[null]"}},
          {"MATCH (a:A) OPTIONAL MATCH (a)-[:F*2]->(c) WHERE [1, 'a'][1].name = 1 RETURN a.k, c",
           {"[1,null]", "[4,null]"}},
          {"MATCH (a:A) OPTIONAL MATCH p = (a)-[:F]->(:C) WHERE [1, 'a'][1].name = 1 RETURN a.k, p",
           {"[1,null]", "[4,null]"}},
          // A relationship whose far end fails its label is no candidate.
          {"MATCH (a:A) OPTIONAL MATCH (a)-[:F]->(z:C) WHERE [1, 'a'][1].name = 1 RETURN a.k, z",
           {"[1,null]", "[4,null]"}},
          // A candidate of a node no row holds is not reached either.
          {"MATCH (a:A {k: 4}) OPTIONAL MATCH (a)-[:E]->(m) WHERE [1, 'a'][1].name = 1 RETURN a.k, m", {"[4,null]"}},
          {"MATCH (a:A {k: 4}) OPTIONAL MATCH (a)-[:E]->(m) WHERE m.k * 'x' = 1 RETURN a.k, m", {"[4,null]"}},
          // A candidate evaluates it: false drops the match, a failure fails.
          {"MATCH (a:A) OPTIONAL MATCH (a)-[:E]->(m) WHERE [{name: 1}, 'a'][0].name = 2 RETURN a.k, m.k",
           {"[1,null]", "[4,null]"}},
          {"MATCH (a:A) OPTIONAL MATCH (a)-[:E]->(m) WHERE [{name: 1}, 'a'][0].name = 1 RETURN a.k, m.k",
           {"[1,2]", "[4,null]"}},
          {"MATCH (a:A) OPTIONAL MATCH (a)-[:E]->(m) WHERE [1, 'a'][1].name = 1 RETURN a.k, m",
           {kOptionalPropertyOfText}},
          {"MATCH (a:A) OPTIONAL MATCH (a)-[:E]->(m) WHERE 1 / size([]) = 1 RETURN a.k, m", {kOptionalDivisionByZero}},
          {"MATCH (a:A) OPTIONAL MATCH (a) WHERE [1, 'a'][1].name = 1 RETURN a.k", {kOptionalPropertyOfText}},
          {"MATCH (a:A) OPTIONAL MATCH (a)-[:E*2]->(c) WHERE [1, 'a'][1].name = 1 RETURN a.k, c",
           {kOptionalPropertyOfText}},
      });
}

TEST(OptionalRowlessWhere, IsEvaluatedOnlyOnCandidateMatchesBeforeWrites) {
  const std::string seen = "MATCH (a:A) WHERE a.seen RETURN a.k";
  const std::string made = "MATCH (z:Z) RETURN z.k";
  expect_cases_on_both_routes(
      kTwoChains,
      {
          {"MATCH (a:A) OPTIONAL MATCH (a)-[:R]->(m) WHERE [1, 'a'][1].name = 1 SET a.seen = true RETURN a.k, m",
           {"[1,null]", "[4,null]"}, seen, {"[1]", "[4]"}},
          {"MATCH (a:A) OPTIONAL MATCH (a)-[:R]->(m) WHERE 1 / size([]) = 1 CREATE (:Z {k: a.k}) RETURN a.k, m",
           {"[1,null]", "[4,null]"}, made, {"[1]", "[4]"}},
          {"MATCH (a:A {k: 4}) OPTIONAL MATCH (a)-[:E]->(m) WHERE [1, 'a'][1].name = 1 SET a.seen = true RETURN a.k",
           {"[4]"}, seen, {"[4]"}},
          {"MATCH (a:A) OPTIONAL MATCH (a)-[:E]->(m) WHERE [1, 'a'][1].name = 1 SET a.seen = true RETURN a.k",
           {kOptionalPropertyOfText}, seen, {}},
      });
}

}  // namespace
}  // namespace zarn_test
