// A WHERE one of whose conjuncts is false or null on every row (x IN [],
// x IN [][0..2], a null slice, the size of a list literal against other
// numbers) keeps no row beside conjuncts that read a
// path, a walk or an OPTIONAL MATCH's pattern, and after a WITH; a conjunct
// whose operand may fail on a row still raises there, and a slice that is
// not empty still filters. Both read routes.
#include <gtest/gtest.h>

#include "fresh_route_cases.h"

namespace zarn_test {
namespace {

TEST(NeverTrueConditions, KeepNoRowAndRaiseWhatTheRowsRaise) {
  expect_cases_on_both_routes(
      kTwoChains,
      {
          {"MATCH p = (a)-[*1..2]->(b) WHERE size(relationships(p)) > 0 AND abs(-1 % 2) IN [][0..2] "
           "RETURN count(*)",
           {"[0]"}},
          {"MATCH (a:A) OPTIONAL MATCH p = (a)-->(b) WHERE length(p) > 0 AND 1 IN [][null..2] RETURN a.k, b",
           {"[1,null]", "[4,null]"}},
          {"MATCH (a) WITH a WHERE a.k > 0 AND a.k IN [] RETURN count(*)", {"[0]"}},
          {"MATCH (a) WHERE a.k > 0 AND sign(2.5) IN [] RETURN count(*)", {"[0]"}},
          {"MATCH (a)-->(b), (c) WHERE size([a.k, c.k, null]) IN [1, 2] RETURN count(*)", {"[0]"}},
          {"MATCH (a)-->(b), (c) WHERE size([a.k, c.k]) IN [2.0] AND c.k > 4 RETURN count(*)", {"[3]"}},
          {"MATCH (a) WHERE a.k > 1 AND 1 IN [1, 2][0..1] RETURN a.k", {"[2]", "[3]", "[4]", "[5]"}},
          {"MATCH (a) WHERE a.k > 0 AND (a.k - 'x') IN [] RETURN a.k", {kSubtractionError}},
          {"MATCH (a) WHERE a.k > 0 AND (toString(a.k) - 1) IN [][0..2] RETURN a.k", {kSubtractionError}},
          // A form lowering refuses stays refused beside a false conjunct.
          {"MATCH (a) WHERE 2 IN [] MATCH (a)-->(b) WHERE EXISTS { (b)-->() } = (b.k > 1) RETURN count(*)",
           {"error: Invalid query: unsupported WHERE expression: Unsupported comparison side: EXISTS { (b)-->() }"}},
      });
}

}  // namespace
}  // namespace zarn_test
