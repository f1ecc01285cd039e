// An OPTIONAL MATCH whose WHERE holds conjuncts that read neither the rows
// nor the pattern (toBoolean('false'), 1 - 'x' = 1): false and null keep
// every row once with nulls, true leaves the other conjuncts to decide, and
// a failing one fails the statement only where a candidate match reaches
// it, after the conjuncts written before it. The same on both read routes,
// whether the group shares a variable with the rows or not.
#include <gtest/gtest.h>

#include "fresh_route_cases.h"

namespace zarn_test {
namespace {

// kTwoChains: (:A {k: 1})-[:E]->(:B {k: 2})-[:E]->(:C {k: 3}) and (:A {k: 4})-[:F]->(:B {k: 5}).
TEST(OptionalConstantWhere, DecidesLikeATestOnEachMatch) {
  const std::vector<std::string> no_match{"[1,null]", "[4,null]"};
  const std::vector<std::string> follows_e{"[1,2]", "[4,null]"};
  const std::vector<std::string> every_row_with_c{"[1,3]", "[4,3]"};
  expect_cases_on_both_routes(
      kTwoChains,
      {
          // Alone: false and null drop every match, true none.
          {"MATCH (a:A) OPTIONAL MATCH (a)-[:E]->(b) WHERE toBoolean('false') RETURN a.k, b.k", no_match},
          {"MATCH (a:A) OPTIONAL MATCH (a)-[:E]->(b) WHERE toBoolean('maybe') RETURN a.k, b.k", no_match},
          {"MATCH (a:A) OPTIONAL MATCH (a)-[:E]->(b) WHERE null RETURN a.k, b.k", no_match},
          {"MATCH (a:A) OPTIONAL MATCH (a)-[:E]->(b) WHERE toBoolean('true') RETURN a.k, b.k", follows_e},
          {"MATCH (a:A) OPTIONAL MATCH (c:C)<-[:E]-(d) WHERE toBoolean('false') RETURN a.k, c.k", no_match},
          {"MATCH (a:A) OPTIONAL MATCH (c:C)<-[:E]-(d) WHERE size([1, 2]) = 2 RETURN a.k, c.k", every_row_with_c},
          // Beside conjuncts that read the match, before or after them.
          {"MATCH (a:A) OPTIONAL MATCH (a)-[:E]->(b) WHERE toBoolean('true') AND b.k > 1 RETURN a.k, b.k",
           follows_e},
          {"MATCH (a:A) OPTIONAL MATCH (a)-[:E]->(b) WHERE toBoolean('true') AND b.k > 2 RETURN a.k, b.k", no_match},
          {"MATCH (a:A) OPTIONAL MATCH (a)-[:E]->(b) WHERE b.k > 1 AND toBoolean('false') RETURN a.k, b.k", no_match},
          {"MATCH (a:A) OPTIONAL MATCH (a)-[:E]->(b) WHERE b.k * 2 = 4 AND toBoolean('true') RETURN a.k, b.k",
           follows_e},
          {"MATCH (a:A) OPTIONAL MATCH (a)-[:E]->(b) WHERE b.k * 2 = 4 AND toBoolean('false') RETURN a.k, b.k",
           no_match},
          {"MATCH (a:A) OPTIONAL MATCH (c:C)<-[:E]-(d) WHERE toBoolean('true') AND d.k = a.k + 1 RETURN a.k, c.k",
           {"[1,3]", "[4,null]"}},
          {"MATCH (a:A) OPTIONAL MATCH (a)-[:E]->(b) WHERE toBoolean('true') AND (b)-[:E]->() RETURN a.k, b.k",
           follows_e},
          {"MATCH (a:A) OPTIONAL MATCH (a)-[:E]->(b) WHERE toBoolean('false') AND (b)-[:E]->() RETURN a.k, b.k",
           no_match},
          {"MATCH (a:A) OPTIONAL MATCH (c:C)<-[:E]-(d) WHERE toBoolean('true') AND (d)<-[:E]-(a) RETURN a.k, c.k",
           {"[1,3]", "[4,null]"}},
          // A failing conjunct: only on a candidate match, and only where
          // the conjuncts before it hold.
          {"MATCH (a:A) OPTIONAL MATCH (a)-[:E]->(b) WHERE 1 - 'x' = 1 RETURN a.k, b.k", {kSubtractionError}},
          {"MATCH (a:A) OPTIONAL MATCH (c:C)<-[:E]-(d) WHERE 1 - 'x' = 1 RETURN a.k, c.k", {kSubtractionError}},
          {"MATCH (a:A) OPTIONAL MATCH (a)-[:E]->(b:C) WHERE 1 - 'x' = 1 RETURN a.k, b.k", no_match},
          {"MATCH (a:A) OPTIONAL MATCH (c:C)<-[:F]-(d) WHERE 1 - 'x' = 1 RETURN a.k, c.k", no_match},
          {"MATCH (a:A) WHERE a.k > 9 OPTIONAL MATCH (c:C) WHERE 1 - 'x' = 1 RETURN a.k, c.k", {}},
          {"MATCH (a:A) OPTIONAL MATCH (a)-[:E]->(b) WHERE toBoolean('false') AND 1 - 'x' = 1 RETURN a.k, b.k",
           no_match},
          {"MATCH (a:A) OPTIONAL MATCH (a)-[:E]->(b) WHERE b.k > 2 AND 1 - 'x' = 1 RETURN a.k, b.k", no_match},
          {"MATCH (a:A) OPTIONAL MATCH (a)-[:E]->(b) WHERE b.k - 'x' = 1 AND toBoolean('false') RETURN a.k, b.k",
           {kSubtractionError}},
          {"MATCH (a:A) OPTIONAL MATCH (a)-[:E]->(b) WHERE (b)-[:E]->(:Z) AND 1 - 'x' = 1 RETURN a.k, b.k", no_match},
          {"MATCH (a:A) OPTIONAL MATCH (a)-[:E]->(b) WHERE (b)-[:E]->(:C) AND 1 - 'x' = 1 RETURN a.k, b.k",
           {kSubtractionError}},
      });
}

}  // namespace
}  // namespace zarn_test
