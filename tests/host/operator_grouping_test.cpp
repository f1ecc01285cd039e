// '+' groups left: a parenthesised right operand is added as one value, so
// 'x' + (1 + 2) is "x3", not "x12". Read on both read routes and stored by a
// write, where a chain of additions is folded in one call.
#include <gtest/gtest.h>

#include "fresh_route_cases.h"

namespace zarn_test {
namespace {

TEST(OperatorGrouping, ParenthesisedRightAdditionIsOneAddend) {
  expect_cases_on_both_routes(
      "CREATE (:A {k: 1, s: 'x'})",
      {
          {"RETURN 'x' + (1 + 2) AS a, 'x' + (1 + 2) + (3 + 4) + 'y' AS b, 1 + (2 + 'x') AS c", {"[\"x3\",\"x37y\",\"12x\"]"}},
          {"MATCH (n:A) RETURN n.s + (n.k + 2) AS a, (n.s + n.k) + 2 AS b, [n.k] + ([2] + 3) AS c",
           {"[\"x3\",\"x12\",[1,2,3]]"}},
          {"UNWIND [1] AS i RETURN 'x' + (i + i) + i AS a", {"[\"x21\"]"}},
          {"MATCH (n:A) SET n.t = n.s + (n.k + 2) + (n.k + n.k) RETURN n.t", {"[\"x32\"]"},
           "MATCH (n:A) RETURN n.t", {"[\"x32\"]"}},
          {"MATCH (n:A) CREATE (b:B {t: 'y' + (n.k + 1)}) RETURN b.t", {"[\"y2\"]"}, "MATCH (b:B) RETURN b.t", {"[\"y2\"]"}},
      });
}

}  // namespace
}  // namespace zarn_test
