// An OPTIONAL MATCH's WHERE conjunct that reads the row and may fail is
// evaluated only on whole candidate matches: every relationship, label,
// property map and walk of the pattern matched. A partial match, or a row
// no candidate reaches, never raises, on both read routes and before a write.
#include <gtest/gtest.h>

#include "fresh_route_cases.h"

namespace zarn_test {
namespace {

constexpr const char* kOptionalSubtraction = "error: TypeError: subtraction operands must be numeric";

// kTwoChains: (:A {k: 1})-[:E]->(:B {k: 2})-[:E]->(:C {k: 3}) and (:A {k: 4})-[:F]->(:B {k: 5}).
TEST(OptionalFailingWhere, IsEvaluatedOnlyOnWholeCandidateMatches) {
  expect_cases_on_both_routes(
      kTwoChains,
      {
          // No whole candidate: a label, a relationship type, a property map
          // or a walk fails after the rows' variable is bound.
          {"MATCH (a:A) OPTIONAL MATCH (a)-[:E]->(m:C) WHERE a.k - 'x' = 1 RETURN a.k, m", {"[1,null]", "[4,null]"}},
          {"MATCH (a:A) OPTIONAL MATCH (a)-[:T]->(m) WHERE a.k - 'x' = 1 RETURN a.k, m", {"[1,null]", "[4,null]"}},
          {"MATCH (a:A) OPTIONAL MATCH (a)-[:E {w: 1}]->(m) WHERE a.k - 'x' = 1 RETURN a.k, m",
           {"[1,null]", "[4,null]"}},
          {"MATCH (a:A) OPTIONAL MATCH (a)-[:E*2]->(c:B) WHERE a.k - 'x' = 1 RETURN a.k, c", {"[1,null]", "[4,null]"}},
          {"MATCH (a:A) OPTIONAL MATCH (a)-[:E]->(b)-[:E]->(c:A) WHERE b.k - 'x' = 1 RETURN a.k, c",
           {"[1,null]", "[4,null]"}},
          {"MATCH (a:A) WITH a, 'x' AS t OPTIONAL MATCH (a)-[:E]->(m:C) WHERE t - 1 = 0 RETURN a.k, m",
           {"[1,null]", "[4,null]"}},
          {"MATCH (a:A) OPTIONAL MATCH (a)-[:E]->(b)-[:E]->(c:B) WHERE NOT EXISTS { (c)-->() } AND "
           "duration({days: a.name}) IS NOT NULL RETURN a.k, c",
           {"[1,null]", "[4,null]"}},
          // The group matched on its own: its variables bind before the rest fails.
          {"OPTIONAL MATCH (a:A)-[:E]->(b)-[:E]->(c:A) WHERE a.k - 'x' = 1 RETURN c", {"[null]"}},
          {"OPTIONAL MATCH (a:A), (c:C {k: 4}) WHERE a.k - 'x' = 1 RETURN a, c", {"[null,null]"}},
          // A whole candidate evaluates it: false drops the match, a failure fails.
          {"MATCH (a:A) OPTIONAL MATCH (a)-[:E]->(m:B) WHERE m.k * 2 = 5 RETURN a.k, m.k", {"[1,null]", "[4,null]"}},
          {"MATCH (a:A) OPTIONAL MATCH (a)-[:E]->(m:B) WHERE m.k * 2 = 4 RETURN a.k, m.k", {"[1,2]", "[4,null]"}},
          {"MATCH (a:A) OPTIONAL MATCH (a)-[:E]->(m:B) WHERE a.k - 'x' = 1 RETURN a.k, m", {kOptionalSubtraction}},
          {"OPTIONAL MATCH (a:A)-[:E]->(b)-[:E]->(c:C) WHERE b.k - 'x' = 1 RETURN c", {kOptionalSubtraction}},
      });
}

TEST(OptionalFailingWhere, IsEvaluatedOnlyOnWholeCandidateMatchesBeforeWrites) {
  const std::string seen = "MATCH (a:A) WHERE a.seen RETURN a.k";
  const std::string made = "MATCH (z:Z) RETURN z.k";
  expect_cases_on_both_routes(
      kTwoChains,
      {
          {"MATCH (a:A) OPTIONAL MATCH (a)-[:E]->(m:C) WHERE a.k - 'x' = 1 SET a.seen = true RETURN a.k, m",
           {"[1,null]", "[4,null]"}, seen, {"[1]", "[4]"}},
          {"MATCH (a:A) OPTIONAL MATCH (a)-[:E*2]->(c:B) WHERE a.k - 'x' = 1 CREATE (:Z {k: a.k}) RETURN a.k, c",
           {"[1,null]", "[4,null]"}, made, {"[1]", "[4]"}},
          {"MATCH (a:A) OPTIONAL MATCH (a)-[:E]->(m:B) WHERE a.k - 'x' = 1 SET a.seen = true RETURN a.k",
           {kOptionalSubtraction}, seen, {}},
      });
}

}  // namespace
}  // namespace zarn_test
