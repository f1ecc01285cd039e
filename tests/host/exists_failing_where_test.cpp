// The WHERE of an EXISTS pattern that may fail is evaluated only on whole
// matches of the pattern: every relationship, label, property map and walk
// matched. A partial match never raises, on both read routes and before a
// write.
#include <gtest/gtest.h>

#include "fresh_route_cases.h"

namespace zarn_test {
namespace {

constexpr const char* kExistsSubtraction = "error: TypeError: subtraction operands must be numeric";

// kTwoChains: (:A {k: 1})-[:E]->(:B {k: 2})-[:E]->(:C {k: 3}) and (:A {k: 4})-[:F]->(:B {k: 5}).
TEST(ExistsFailingWhere, IsEvaluatedOnlyOnWholeMatches) {
  expect_cases_on_both_routes(
      kTwoChains,
      {
          // No whole match: a label, a relationship type, a property map or a
          // walk fails after the variable the WHERE reads is bound.
          {"MATCH (a:A) WHERE EXISTS { (a)-[:E]->(b:C) WHERE a.k - 'x' = 1 } RETURN a.k", {}},
          {"MATCH (a:A) WHERE EXISTS { (a)-[:T]->(b) WHERE a.k - 'x' = 1 } RETURN a.k", {}},
          {"MATCH (a:A) WHERE EXISTS { (a)-[:E {w: 1}]->(b) WHERE a.k - 'x' = 1 } RETURN a.k", {}},
          {"MATCH (a:A) WHERE EXISTS { (a)-[:E]->(b {w: 1}) WHERE a.k - 'x' = 1 } RETURN a.k", {}},
          {"MATCH (a:A) WHERE EXISTS { (a)-[:E*2]->(c:A) WHERE a.k - 'x' = 1 } RETURN a.k", {}},
          {"MATCH (a:A) WHERE EXISTS { (a)-[:E]->(b)-[:E]->(c:A) WHERE b.k - 'x' = 1 } RETURN a.k", {}},
          {"MATCH (a:A) WHERE EXISTS { MATCH (a)-[:E]->(b)-[:E]->(c:A) WHERE b.k - 'x' = 1 } RETURN a.k", {}},
          {"MATCH (a:A) WITH a WHERE EXISTS { (a)-[:E]->(b:C) WHERE a.k - 'x' = 1 } RETURN a.k", {}},
          {"MATCH (a:A) OPTIONAL MATCH (a)-[:E]->(m) WHERE EXISTS { (m)-[:E]->(c:A) WHERE m.k - 'x' = 1 } "
           "RETURN a.k, m.k",
           {"[1,null]", "[4,null]"}},
          // A whole match evaluates it: false drops the match, a failure fails.
          {"MATCH (a:A) WHERE EXISTS { (a)-[:E]->(b)-[:E]->(c:C) WHERE b.k * 2 = 5 } RETURN a.k", {}},
          {"MATCH (a:A) WHERE EXISTS { (a)-[:E]->(b)-[:E]->(c:C) WHERE b.k * 2 = 4 } RETURN a.k", {"[1]"}},
          {"MATCH (a:A) WHERE EXISTS { (a)-[:E]->(b:B) WHERE a.k - 'x' = 1 } RETURN a.k", {kExistsSubtraction}},
      });
}

TEST(ExistsFailingWhere, IsEvaluatedOnlyOnWholeMatchesBeforeWrites) {
  expect_cases_on_both_routes(
      kTwoChains,
      {
          {"MATCH (a:A) WHERE EXISTS { (a)-[:E]->(b)-[:E]->(c:A) WHERE b.k - 'x' = 1 } SET a.seen = true RETURN a.k",
           {}, "MATCH (a:A) WHERE a.seen RETURN a.k", {}},
          {"MATCH (a:A) WHERE EXISTS { (a)-[:E]->(b:B) WHERE a.k - 'x' = 1 } SET a.seen = true RETURN a.k",
           {kExistsSubtraction}, "MATCH (a:A) WHERE a.seen RETURN a.k", {}},
      });
}

}  // namespace
}  // namespace zarn_test
