// A MATCH WHERE holding conjuncts that read no row and have one value
// (toBoolean('false'), 1 - 'x' = 1): false and null keep no row, true leaves
// the other conjuncts to decide, and a failing one fails the statement only
// where a whole row reaches it, after the conjuncts that read the row. The
// same on both read routes, over one pattern or several unconnected ones.
#include <gtest/gtest.h>

#include "fresh_route_cases.h"

namespace zarn_test {
namespace {

// kTwoChains: (:A {k: 1})-[:E]->(:B {k: 2})-[:E]->(:C {k: 3}) and (:A {k: 4})-[:F]->(:B {k: 5}).
TEST(MatchConstantWhere, DecidesLikeATestOnEachRow) {
  const std::vector<std::string> none{"[0]"};
  expect_cases_on_both_routes(
      kTwoChains,
      {
          {"MATCH (a)-->(b) WHERE toBoolean('false') RETURN count(*)", none},
          {"MATCH (a)-->(b) WHERE toBoolean('maybe') RETURN count(*)", none},
          {"MATCH (a)-->(b) WHERE toBoolean('true') RETURN count(*)", {"[3]"}},
          {"MATCH (a)-->(b), (c)-->(d) WHERE toBoolean('false') RETURN count(*)", none},
          {"MATCH (a)-->(b), (c)-->(d) WHERE size([1, 2]) = 2 RETURN count(*)", {"[6]"}},
          {"MATCH (a)-->(b) WHERE a.k < 2 MATCH (c)-->(d), (e)-->(f) WHERE toBoolean('false') RETURN count(*)",
           none},
          {"MATCH (a)-->(b) WHERE a.k < 2 MATCH (c)-->(d), (e)-->(f) WHERE toBoolean('true') RETURN count(*)",
           {"[6]"}},
          // Beside conjuncts that read the row, before or after them.
          {"MATCH (a)-[:E]->(b) WHERE toBoolean('true') AND b.k > 2 RETURN a.k, b.k", {"[2,3]"}},
          {"MATCH (a)-[:E]->(b) WHERE b.k > 2 AND toBoolean('false') RETURN a.k, b.k", {}},
          {"MATCH (a)-[:E]->(b) WHERE b.k * 2 = 6 AND toBoolean('true') RETURN a.k, b.k", {"[2,3]"}},
          {"MATCH (a)-[:E]->(b) WHERE toBoolean('true') AND a.k + 1 = b.k RETURN a.k, b.k", {"[1,2]", "[2,3]"}},
          {"MATCH (a)-[r]->(b) WHERE toBoolean('false') AND type(r) = 'E' RETURN count(*)", none},
          // A failing conjunct: only where a whole row reaches it, after
          // the conjuncts that read the row hold.
          {"MATCH (a)-->(b) WHERE 1 - 'x' = 1 RETURN count(*)", {kSubtractionError}},
          {"MATCH (a)-->(b), (c)-->(d) WHERE 1 - 'x' = 1 RETURN count(*)", {kSubtractionError}},
          {"MATCH (a)-[:E]->(b:A) WHERE 1 - 'x' = 1 RETURN count(*)", none},
          {"MATCH (a)-[:E]->(b) WHERE b.k > 9 AND 1 - 'x' = 1 RETURN count(*)", none},
          {"MATCH (a)-[:E]->(b) WHERE b.k - 'x' = 1 AND toBoolean('false') RETURN count(*)", {kSubtractionError}},
          {"MATCH (a)-[:E]->(b), (c:Z) WHERE 1 - 'x' = 1 RETURN count(*)", none},
      });
}

}  // namespace
}  // namespace zarn_test
