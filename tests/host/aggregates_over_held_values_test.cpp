// An aggregate whose argument reads a property through a value rather than
// straight off a graph variable: a node or relationship held in a list or
// map literal, a map variable, a map literal. Both read routes.
#include <gtest/gtest.h>

#include "fresh_route_cases.h"

namespace zarn_test {
namespace {

TEST(AggregatesOverHeldValues, PropertyReadThroughAValueIsAggregated) {
  expect_cases_on_both_routes(
      kTwoChains,
      {
          {"MATCH (a) RETURN sum([a][0].k) AS s", {"[15]"}},
          {"MATCH (a) RETURN max({x: a}.x.k) AS m, min(head([a]).k) AS n", {"[5,1]"}},
          {"MATCH (a:A)-[r]->(b) RETURN sum(head([b, r]).k) AS s", {"[7]"}},
          {"MATCH (a)-[r]->(b) SET r.w = b.k WITH a, r RETURN sum([r, a][0].w) AS s", {"[10]"}},
          {"MATCH (a) RETURN sum([a][toInteger('0')].k) AS s", {"[15]"}},
          {"MATCH (a) WITH {k: a.k} AS m RETURN sum(m.k) AS s, count(m.k) AS c", {"[15,5]"}},
          {"UNWIND [1, 2] AS i RETURN sum({k: i}.k) AS s", {"[3]"}},
          {"OPTIONAL MATCH (z:Z) RETURN count([z][0].k) AS c", {"[0]"}},
      });
}

}  // namespace
}  // namespace zarn_test
