// A WITH item a later clause reads is evaluated on every row the WITH
// keeps, however the reader reaches it: inside a CASE branch or a later
// coalesce() argument (of a RETURN item or of a sort key), under a filter
// of the next WITH, or past a LIMIT that follows a WITH no RETURN folds
// in. An item that may fail fails on both read routes alike, on rows a
// LIMIT then cuts too.
#include <gtest/gtest.h>

#include "fresh_route_cases.h"

namespace zarn_test {
namespace {

constexpr const char* kDivisionByZero = "error: ArithmeticError: Integer division by zero";

TEST(ReadWithItemsEvaluated, AnItemReadOnlyWhereAConditionLeadsFailsOnEveryRoute) {
  expect_cases_on_both_routes(
      "CREATE (:A {k: 0}), (:A {k: 1})",
      {
          {"UNWIND [1, 2] AS x0 WITH CASE length([1.0, 2.0]) WHEN 1 THEN 1 ELSE 2 END AS x1 "
           "RETURN CASE 2 WHEN 0 THEN x1 ELSE -1 END AS c0",
           {"error: TypeError: InvalidArgumentType: length() expects a path or a string"}},
          {"UNWIND [1, 2] AS x0 WITH x0, length([1.0]) AS x1 RETURN CASE x0 WHEN 0 THEN x1 ELSE -1 END",
           {"error: TypeError: InvalidArgumentType: length() expects a path or a string"}},
          {"UNWIND [0, 1] AS z WITH z, 1 / z AS y RETURN coalesce(z, y)", {kDivisionByZero}},
          {"UNWIND [0, 1] AS z WITH z, 1 / z AS y RETURN DISTINCT coalesce(z, y)", {kDivisionByZero}},
          {"UNWIND [0, 1] AS z WITH z, 1 / z AS y WHERE coalesce(z, y) > -1 RETURN z", {kDivisionByZero}},
          {"UNWIND [0, 1] AS z WITH z, 1 / z AS y WITH coalesce(z, y) AS w RETURN w", {kDivisionByZero}},
          {"UNWIND [0, 1] AS z WITH z, 1 / z AS y WITH z, y WHERE z > 0 RETURN y", {kDivisionByZero}},
          {"UNWIND [0, 1] AS z WITH z, 1 / z AS y ORDER BY z LIMIT 5 WITH coalesce(z, y) AS w RETURN w",
           {kDivisionByZero}},
          {"UNWIND [1, 0] AS z WITH z, 1 / z AS y WITH y RETURN y LIMIT 1", {kDivisionByZero}},
          {"UNWIND [1, 0] AS z WITH z, 1 / z AS y RETURN y + 1 LIMIT 1", {kDivisionByZero}},
          {"MATCH (n:A) WITH n.k AS k, 1 / n.k AS y RETURN CASE WHEN k > 5 THEN y ELSE -1 END", {kDivisionByZero}},
          {"MATCH (n:A) WITH n, 1 / n.k AS y WITH n, y RETURN CASE WHEN n.k > 5 THEN y END", {kDivisionByZero}},
          // Read only by a sort key (the RETURN's or the WITH's own), inside
          // a CASE branch.
          {"UNWIND [0, 6, 7] AS z WITH z, 1 / z AS y RETURN z ORDER BY CASE WHEN z > 5 THEN y END",
           {kDivisionByZero}},
          {"UNWIND [0, 6, 7] AS z WITH z, 1 / z AS y RETURN DISTINCT z ORDER BY CASE WHEN z > 5 THEN y END",
           {kDivisionByZero}},
          {"UNWIND [0, 6, 7] AS z WITH z, 1 / z AS y RETURN z ORDER BY CASE WHEN z > 5 THEN y END SKIP 1 LIMIT 1",
           {kDivisionByZero}},
          {"UNWIND [0, 6, 7] AS z WITH z, 1 / z AS y ORDER BY CASE WHEN z > 5 THEN y END RETURN z",
           {kDivisionByZero}},
          {"MATCH (n:A) WITH n, 1 / n.k AS y RETURN n.k ORDER BY CASE WHEN n.k > 5 THEN y END", {kDivisionByZero}},
          {"UNWIND [0, 6, 7] AS z WITH z, 1 / z AS y ORDER BY CASE WHEN z > 5 THEN y END WITH z RETURN z",
           {kDivisionByZero}},
          {"UNWIND [0, 6, 7] AS z CREATE (:T {v: z}) WITH z, 1 / z AS y RETURN z ORDER BY CASE WHEN z > 5 THEN y END",
           {kDivisionByZero}, "MATCH (t:T) RETURN count(t)", {"[0]"}},
          {"UNWIND [0, 6, 7] AS z WITH z, 1 / z AS y WHERE z > 0 RETURN z ORDER BY CASE WHEN z > 5 THEN y END",
           {"[6]", "[7]"}},
          {"MATCH (n:A) WITH n, n.k AS k RETURN n.k ORDER BY CASE WHEN n.k > 0 THEN k END", {"[0]", "[1]"}},
          // Rows a WITH's WHERE drops compute nothing; rows its paging or a
          // later LIMIT cuts were received, and compute the items.
          {"UNWIND [0, 1] AS z WITH z, 1 / z AS y WHERE z > 0 RETURN coalesce(z, y)", {"[1]"}},
          {"MATCH (n:A) WITH n, 1 / n.k AS y WHERE n.k > 0 RETURN coalesce(n.k, y)", {"[1]"}},
          {"UNWIND [1, 0] AS z WITH z, 1 / z AS y ORDER BY z DESC LIMIT 1 WITH coalesce(z, y) AS w RETURN w",
           {kDivisionByZero}},
          {"UNWIND [1, 0] AS z WITH z, 1 / z AS y RETURN y LIMIT 1", {kDivisionByZero}},
          // Properties of matched nodes cannot fail.
          {"MATCH (n:A) WITH n.k AS k RETURN CASE WHEN k > 0 THEN k ELSE -1 END AS c", {"[-1]", "[1]"}},
      });
}

}  // namespace
}  // namespace zarn_test
