// A WITH that aggregates groups its rows whether or not a later clause reads
// the aggregate: percentileDisc and percentileCont over no rows give one
// row, as count() does, and stDev and stDevP, which the engine refuses, are
// refused read or unread. Both read routes, reads and writes.
#include <gtest/gtest.h>

#include "fresh_route_cases.h"

namespace zarn_test {
namespace {

TEST(UnreadAggregates, PercentileOverNoRowsGivesOneRow) {
  expect_cases_on_both_routes(
      kTwoChains,
      {
          {"MATCH (n:Missing) WITH percentileCont(n.k, 0.5) AS p RETURN count(*)", {"[1]"}},
          {"MATCH (n:Missing) WITH percentileDisc(n.k, 0.5) AS p RETURN count(*)", {"[1]"}},
          {"MATCH (n:Missing) WITH percentileDisc(n.k, 0.5) AS p RETURN 7", {"[7]"}},
          {"MATCH (n:Missing) RETURN percentileCont(n.k, 0.5)", {"[null]"}},
          {"MATCH (n:Missing) WITH percentileDisc(n.k, 0.5) AS p CREATE (:X) RETURN count(*)", {"[1]"},
           "MATCH (x:X) RETURN count(*)", {"[1]"}},
          // Grouped by an unread key: one row per key.
          {"MATCH (n) WITH n.k % 2 AS odd, percentileCont(n.k, 0.5) AS p RETURN count(*)", {"[2]"}},
      });
}

TEST(UnreadAggregates, StandardDeviationIsRefusedReadOrUnread) {
  expect_cases_on_both_routes(
      kTwoChains,
      {
          {"MATCH (n) WITH stDev(n.k) AS s RETURN count(*)",
           {"error: Invalid query: Unknown function in RETURN: stDev(n.k)"}},
          {"MATCH (n) WITH stDevP(n.k) AS s RETURN count(*)",
           {"error: Invalid query: Unknown function in RETURN: stDevP(n.k)"}},
          {"MATCH (n) WITH stDev(n.k) AS s RETURN s",
           {"error: Invalid query: Unknown function in RETURN: stDev(n.k)"}},
      });
}

// A percentile aggregated after a WITH that computes a value the next WITH
// orders by.
TEST(UnreadAggregates, OrderedByAValueOfTheWithBefore) {
  expect_cases_on_both_routes(
      kTwoChains,
      {
          {"MATCH (a)-[:E]->() WITH a, substring('xy', 1, 1) AS s WITH a, s, percentileDisc(a.k, 0.25) AS p "
           "ORDER BY s DESC, id(a) DESC, p RETURN a.k, s, p",
           {R"([1,"y",1])", R"([2,"y",2])"}},
          {"MATCH (a)-[:E]->() WITH a, substring(CASE 'ab' WHEN 'a' THEN 'x' ELSE 'z' END, 1, 1) AS s "
           "WITH a, s, percentileDisc(a.k, 0.25) AS p ORDER BY s DESC, id(a) DESC, p RETURN 1",
           {"[1]", "[1]"}},
      });
}

}  // namespace
}  // namespace zarn_test
