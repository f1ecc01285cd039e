// A WITH that orders and pages hands on only the rows it keeps: the RETURN
// after it computes its items on those rows alone, so an item that fails on
// a row the paging dropped does not fail the query. Both read routes.
#include <gtest/gtest.h>

#include "fresh_route_cases.h"

namespace zarn_test {
namespace {

TEST(WithPagingBeforeReturn, ReturnItemsSeeOnlyThePagedRows) {
  constexpr const char* kToString = "error: TypeError: InvalidArgumentValue: toString() expects a scalar, temporal, or null";
  expect_cases_on_both_routes(
      "CREATE (:A {x: 2})",
      {
          {"MATCH (:A) WITH sum(-1) AS x0 WITH x0 ORDER BY x0 SKIP 1 RETURN toString(x0 ^ 0.5) AS c", {}},
          {"MATCH (a:A) WITH a.x AS x0 WITH x0 ORDER BY x0 SKIP 1 RETURN toString([x0]) AS c", {}},
          {"MATCH (a:A) WITH -1 AS x0 WITH x0, 2 AS x1 ORDER BY x0, x1 SKIP 1 RETURN toString(x0 ^ 0.5) AS c", {}},
          {"MATCH (a:A) WITH count(*) AS x0 WITH x0 ORDER BY x0 SKIP 1 LIMIT 3 RETURN toString([x0]) AS c", {}},
          // Rows the paging keeps do compute the item.
          {"MATCH (a:A) WITH a.x AS x0 WITH x0 ORDER BY x0 SKIP 0 RETURN toString([x0]) AS c", {kToString}},
          {"MATCH (a:A) WITH a.x AS x0 WITH x0 ORDER BY x0 LIMIT 1 RETURN x0 + 1 AS c", {"[3]"}},
      });
}

}  // namespace
}  // namespace zarn_test
