// x IN a list literal gives Cypher's three-valued truth whatever the list
// holds: nodes, relationships and paths compare as entities (a node is never
// a relationship of the same id), numbers across kinds, lists and maps by
// value, nulls leave the answer undecided. Both read routes, the second
// group over a product of two MATCH parts.
#include <gtest/gtest.h>

#include "fresh_route_cases.h"

namespace zarn_test {
namespace {

TEST(InListLiteral, ComparesEveryKindOfElement) {
  expect_cases_on_both_routes(
      "CREATE (:A {k: 1})-[:E {w: 1}]->(:B {k: 2})",
      {
          {"MATCH (a:A)-[r:E]->(b) RETURN a IN [a, b] AS t, a IN [b] AS f, a IN [r] AS nr, r IN [r] AS rr, "
           "b IN [null, a] AS bn, a IN [null, a] AS an",
           {"[true,false,false,true,null,true]"}},
          {"MATCH (a:A)-[r:E]->(b) WHERE a.k IN [null, 1] RETURN a.k IN [1.0] AS f1, [a.k] IN [[1.0], 2] AS l1, "
           "[a.k, null] IN [[1, null]] AS ln, {x: a.k} IN [{x: 1.0}] AS m1, "
           "date('2020-01-01') IN [date('2020-01-01')] AS d, toString(a.k) IN [1] AS s, "
           "(0.0 / 0.0) IN [0.0 / 0.0, a.k] AS nan, a.nope IN [1] AS nl, a.k IN [] AS e",
           {"[true,true,null,true,true,false,false,null,false]"}},
          {"MATCH p = (a:A)-[r:E]->(b) RETURN p IN [p] AS pp, a IN [p] AS ap, [a, b] IN [[a, b]] AS ll",
           {"[true,false,true]"}},
          {"MATCH (a:A)-[:E]->(b), (c) WHERE c IN [a, b] RETURN c.k", {"[1]", "[2]"}},
          {"MATCH (a:A)-[:E]->(b), (c) WHERE NOT c IN [b] RETURN c.k", {"[1]"}},
          {"MATCH (a:A)-[:E]->(b), (c) WHERE c IN [a, null] RETURN c.k", {"[1]"}},
      });
}

}  // namespace
}  // namespace zarn_test
