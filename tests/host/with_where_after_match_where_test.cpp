// A WITH's WHERE filters the rows its MATCH keeps: a condition of it that
// would fail is not evaluated on a row the MATCH's WHERE rejects, nor when
// no row reaches it, even when it reads nothing of the row. Both read routes.
#include <gtest/gtest.h>

#include "fresh_route_cases.h"

namespace zarn_test {
namespace {

TEST(WithWhereAfterMatchWhere, FailingConditionReachedByNoRowDoesNotFail) {
  expect_cases_on_both_routes(
      kTwoChains,
      {
          {"MATCH (a:A)-[*..2]-(b) WHERE b IS NULL WITH * WHERE sign(length([3, 2.5])) IN [1.0, 2.0] "
           "RETURN a.k",
           {}},
          {"MATCH (a:A)-[:E]-(b) WHERE b IS NULL WITH * WHERE length([3, 2.5]) = 1 RETURN a.k", {}},
          {"MATCH (a:A)-->(b) WHERE b.k > 10 WITH * WHERE length([1]) = 1 RETURN a.k", {}},
          {"MATCH (a:Z) WHERE length([1]) = 1 RETURN a.k", {}},
          {"MATCH (a:A) WITH a WHERE a.k > 10 WITH a WHERE length([1]) = 1 RETURN a.k", {}},
          // Rows that reach the condition still fail on it.
          {"MATCH (a:A)-->(b) WHERE b.k < 10 WITH * WHERE length([1]) = 1 RETURN a.k",
           {"error: TypeError: InvalidArgumentType: length() expects a path or a string"}},
          {"MATCH (a:A)-->(b) WHERE b.k = 5 WITH * WHERE a.k > 1 RETURN a.k, b.k", {"[4,5]"}},
      });
}

}  // namespace
}  // namespace zarn_test
