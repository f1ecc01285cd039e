// A RETURN or WITH computes its items on every row it receives, before its
// ORDER BY, SKIP and LIMIT: an item that fails on a row the paging then
// cuts fails the statement. A row a WHERE drops before the projection is
// not received. Both read routes.
#include <gtest/gtest.h>

#include "fresh_route_cases.h"

namespace zarn_test {
namespace {

constexpr const char* kDivision = "error: ArithmeticError: Integer division by zero";

// Three nodes; the last made, with the lowest k, has d = 0.
constexpr const char* kNodes = "CREATE (:N {k: 2, d: 5}), (:N {k: 3, d: 2}), (:N {k: 1, d: 0})";

TEST(ItemsBeforePaging, AnItemFailingOnACutRowFails) {
  expect_cases_on_both_routes(
      kNodes,
      {
          // ORDER BY ... LIMIT, the failing row read first or last.
          {"UNWIND [0, 6, 7] AS z RETURN z, 1 / z AS y ORDER BY z DESC LIMIT 2", {kDivision}},
          {"UNWIND [6, 7, 0] AS z RETURN z, 1 / z AS y ORDER BY z DESC LIMIT 2", {kDivision}},
          {"UNWIND [0, 6, 7] AS z WITH z, 1 / z AS y ORDER BY z DESC LIMIT 2 RETURN z ORDER BY y", {kDivision}},
          {"UNWIND [6, 7, 0] AS z WITH z, 1 / z AS y ORDER BY z DESC LIMIT 2 RETURN z ORDER BY y", {kDivision}},
          {"UNWIND [6, 7, 0] AS z WITH z, 1 / z AS y RETURN z, y ORDER BY z DESC LIMIT 2", {kDivision}},
          // SKIP alone, LIMIT alone, DISTINCT.
          {"UNWIND [0, 6, 7] AS z RETURN z, 1 / z AS y ORDER BY z SKIP 1", {kDivision}},
          {"UNWIND [0, 6, 7] AS z RETURN z, 1 / z AS y SKIP 1", {kDivision}},
          {"UNWIND [6, 7, 0] AS z RETURN z, 1 / z AS y LIMIT 1", {kDivision}},
          {"UNWIND [6, 7, 0, 6] AS z RETURN DISTINCT z, 1 / z AS y ORDER BY z DESC LIMIT 1", {kDivision}},
          {"UNWIND [6, 7, 0, 6] AS z RETURN DISTINCT z, 1 / z AS y LIMIT 1", {kDivision}},
          // A paging WITH that more clauses follow.
          {"UNWIND [6, 7, 0] AS z WITH z, 1 / z AS y ORDER BY z DESC LIMIT 1 UNWIND [1, 2] AS w RETURN y, w",
           {kDivision}},
          {"UNWIND [6, 7, 0] AS z WITH z, 1 / z AS y LIMIT 1 UNWIND [1, 2] AS w RETURN y, w", {kDivision}},
          // Items over the aggregates of groups the paging cuts.
          {"UNWIND [1, 1, 2] AS z RETURN z, 1 / (count(*) - 1) AS y ORDER BY z LIMIT 1", {kDivision}},
          {"UNWIND [1, 1, 2] AS z RETURN z, collect(z)[5 / (count(*) - 1)] AS e ORDER BY z LIMIT 1", {kDivision}},
          {"UNWIND [1, 1, 2] AS z WITH z, 1 / (count(*) - 1) AS y ORDER BY z LIMIT 1 RETURN z, y", {kDivision}},
          // Another failure than division.
          {"UNWIND [6, 7, 0] AS z RETURN z, z - CASE z WHEN 0 THEN 'x' ELSE 1 END AS y ORDER BY z DESC LIMIT 1",
           {kSubtractionError}},
          // Matched rows.
          {"MATCH (n:N) RETURN n.k, 10 / n.d AS y ORDER BY n.k DESC LIMIT 1", {kDivision}},
          {"MATCH (n:N) RETURN n.k, 10 / n.d AS y ORDER BY n.k SKIP 1", {kDivision}},
          {"MATCH (n:N) RETURN 10 / n.d AS y LIMIT 1", {kDivision}},
          {"MATCH (n:N) OPTIONAL MATCH (n)-->(m) RETURN n.k, 10 / n.d AS y ORDER BY n.k DESC LIMIT 1", {kDivision}},
          {"MATCH (n:N) WITH n, 10 / n.d AS y ORDER BY n.k DESC LIMIT 1 RETURN n.k, y", {kDivision}},
          {"MATCH (n:N) WITH n, 10 / n.d AS y RETURN n.k, y ORDER BY n.k DESC LIMIT 1", {kDivision}},
      });
}

TEST(ItemsBeforePaging, RowsDroppedBeforeTheProjectionAreNotReceived) {
  expect_cases_on_both_routes(
      kNodes,
      {
          {"UNWIND [0, 6, 7] AS z WITH z WHERE z <> 0 RETURN z, 42 / z AS y ORDER BY z DESC LIMIT 1", {"[7,6]"}},
          {"UNWIND [0, 6, 7] AS z WITH z WHERE z <> 0 RETURN z, 42 / z AS y SKIP 1", {"[7,6]"}},
          {"MATCH (n:N) WHERE n.d <> 0 RETURN n.k, 10 / n.d AS y ORDER BY n.k DESC LIMIT 1", {"[3,5]"}},
          {"MATCH (n:N) WHERE n.d <> 0 WITH n, 10 / n.d AS y ORDER BY n.k LIMIT 1 RETURN n.k, y", {"[2,2]"}},
          {"UNWIND [1, 1, 2, 3, 3] AS z RETURN z, 2 / count(*) AS y ORDER BY z LIMIT 1", {"[1,1]"}},
          // An item that cannot fail is read on the kept rows alike.
          {"MATCH (n:N) RETURN n.k, n.d AS y ORDER BY n.k DESC LIMIT 1", {"[3,2]"}},
      });
}

}  // namespace
}  // namespace zarn_test
