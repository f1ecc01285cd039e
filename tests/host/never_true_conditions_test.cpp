// A WHERE one of whose conjuncts is false or null on every row (x IN [],
// x IN [][0..2], a null slice, the size of a list literal against other
// numbers, a comparison of constants) keeps no row beside conjuncts that read
// a path, a walk or an OPTIONAL MATCH's pattern, and after a WITH; a conjunct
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
          {"MATCH (a)-[r*1..2]->(b) WHERE (b.k - 'x') > 0 AND size(r) > 0 AND 1 IN [][0..2] MATCH (c) "
           "RETURN count(*)",
           {"[0]"}},
          // Subtraction of a string fails on every row: only a WHERE seen to
          // hold on no row keeps it from raising.
          {"MATCH (a) WHERE (a.k - 'x') > 0 AND head([1, 2]) >= 2 RETURN count(*)", {"[0]"}},
          {"MATCH (a) WHERE (a.k - 'x') > 0 AND head([1, 2]) >= 1 RETURN count(*)", {kSubtractionError}},
          {"MATCH (a) WHERE (a.k - 'x') > 0 AND [1, 2][-3] IS NOT NULL RETURN count(*)", {"[0]"}},
          {"MATCH (a) WHERE (a.k - 'x') > 0 AND NOT ('a' < 'b') RETURN count(*)", {"[0]"}},
          {"MATCH (a) WHERE (a.k - 'x') > 0 AND 1 < 'a' RETURN count(*)", {"[0]"}},
          {"MATCH (a) WHERE (a.k - 'x') > 0 AND 1 <> 'a' RETURN count(*)", {kSubtractionError}},
          {"MATCH (a) WHERE (a.k - 'x') > 0 AND size('\u00e9') > 1 RETURN count(*)", {"[0]"}},
          {"MATCH (a) WHERE (a.k - 'x') > 0 AND 'B' > 'a' RETURN count(*)", {"[0]"}},
          {"MATCH (a) WHERE (a.k - 'x') > 0 AND 2 <> 2.0 RETURN count(*)", {"[0]"}},
          {"MATCH (a) WHERE a.k > 0 AND [1, 2][1.5] > 1 RETURN count(*)",
           {"error: TypeError: InvalidArgumentType: a list index must be an integer"}},
          {"MATCH (a) WITH a WHERE (a.k - 'x') > 0 AND last([1, 2.5]) < 2 RETURN count(*)", {"[0]"}},
          {"MATCH (a:A) OPTIONAL MATCH (a)-->(b) WHERE (b.k - 'x') > 0 AND 1 = 'a' RETURN a.k, b",
           {"[1,null]", "[4,null]"}},
          {"MATCH (a) WHERE (a.k - 'x') > 0 AND [3, 4][1] = 3 SET a.z = 1 RETURN count(*)",
           {"[0]"},
           "MATCH (a) WHERE a.z IS NOT NULL RETURN count(*)",
           {"[0]"}},
          // A form lowering refuses stays refused beside a false conjunct.
          {"MATCH (a) WHERE 2 IN [] MATCH (a)-->(b) WHERE EXISTS { (b)-->() } = (b.k > 1) RETURN count(*)",
           {"error: Invalid query: unsupported WHERE expression: Unsupported comparison side: EXISTS { (b)-->() }"}},
      });
}

}  // namespace
}  // namespace zarn_test
