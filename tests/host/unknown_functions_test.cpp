// A call of a function the engine does not know is refused as soon as the
// statement is read, wherever it stands: also where no later clause reads
// its value, and before anything runs. Both read routes, reads and writes.
#include <gtest/gtest.h>

#include "fresh_route_cases.h"

namespace zarn_test {
namespace {

TEST(UnknownFunctions, RefusedWhereverTheCallStands) {
  const std::string in_projection = "error: Invalid query: Unknown function in RETURN: foo(1)";
  const std::string elsewhere = "error: Invalid query: Unknown function: foo(1)";
  expect_cases_on_both_routes(
      kTwoChains,
      {
          {"WITH 1 AS x, foo(1) AS y RETURN y", {in_projection}},
          {"WITH 1 AS x, foo(1) AS y RETURN x", {in_projection}},
          {"WITH 1 AS x, foo(1) AS y WITH x RETURN x", {in_projection}},
          {"MATCH (n) WITH n, foo(1) AS y RETURN count(n)", {in_projection}},
          {"RETURN 1 AS x ORDER BY foo(1)", {in_projection}},
          {"MATCH (n) WITH n ORDER BY foo(1) RETURN count(n)", {in_projection}},
          {"WITH 1 AS x, collect(foo(1)) AS y RETURN x", {in_projection}},
          {"RETURN 1 + foo(1) AS x", {in_projection}},
          {"WITH [x IN [1] | foo(1)] AS l RETURN 1", {in_projection}},
          {"MATCH (n) WHERE foo(1) RETURN n", {elsewhere}},
          {"UNWIND [foo(1)] AS x RETURN 1", {elsewhere}},
          {"MATCH (n) SET n.x = foo(1)", {elsewhere}},
          // Refused before the statement's first write runs.
          {"CREATE (:X) WITH 1 AS x, foo(1) AS y RETURN x", {in_projection}, "MATCH (x:X) RETURN count(x)", {"[0]"}},
          {"MATCH (n:A) SET n.k = 0 WITH n, foo(1) AS y RETURN count(n)", {in_projection},
           "MATCH (n:A) RETURN n.k", {"[1]", "[4]"}},
          {"MATCH (n) WHERE EXISTS { MATCH (n)-->(m) WHERE foo(1) } RETURN n", {elsewhere}},
      });
}

TEST(UnknownFunctions, KnownFunctionsPassInAnyLetterCase) {
  expect_cases_on_both_routes(
      kTwoChains,
      {
          {"WITH 1 AS x, toUpper('a') AS y RETURN x", {"[1]"}},
          {"RETURN TOUPPER('a') AS u, Size([1]) AS s, Coalesce(null, 2) AS c, SIGN(-2) AS g", {R"(["A",1,2,-1])"}},
          {"MATCH (n:A) WITH count(n) AS c, Collect(n.k) AS ks RETURN c", {"[2]"}},
          {"RETURN date('2020-01-02').day AS d", {"[2]"}},
      });
}

}  // namespace
}  // namespace zarn_test
