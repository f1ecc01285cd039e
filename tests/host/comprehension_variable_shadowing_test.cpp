// A list comprehension or quantifier whose variable takes the name of a node,
// relationship or path variable in scope: inside its WHERE and projection the
// name is the list element; outside it the graph variable keeps its meaning.
// Both read routes, and for writes both write routes.
#include <gtest/gtest.h>

#include "fresh_route_cases.h"

namespace zarn_test {
namespace {

// The list after IN is still read in the outer scope, and only the WHERE and the projection see
// the element. So in [a IN [a, 10] | a + 1] the inner list starts with the outer element: for 1 it
// is [1, 10] and gives [2,11], for 2 it is [2, 10] and gives [3,11]. Likewise keys(a) lists the
// node's keys, while a[a] in the projection indexes a text and fails.
TEST(ComprehensionVariableShadowing, TheElementHidesTheGraphVariableOfItsName) {
  // ORDER BY sorts on the negated key, -4 before -1, so LIMIT 1 keeps the node whose k is 4. A key
  // that was the same for both nodes could not tell them apart.
  expect_cases_on_both_routes(
      kTwoChains,
      {
          {"MATCH (a:A) RETURN [a IN [1, 2] | a + 1] AS l", {"[[2,3]]", "[[2,3]]"}},
          {"MATCH (a:A) RETURN a.k, [a IN [1, 2] WHERE a > 1] AS l", {"[1,[2]]", "[4,[2]]"}},
          {"MATCH (a:A) RETURN a.k, any(a IN [1, 2] WHERE a = 2), all(a IN [1, 2] WHERE a > 0), "
           "none(a IN [1, 2] WHERE a = 2), single(a IN [1, 2] WHERE a = 2)",
           {"[1,true,true,false,true]", "[4,true,true,false,true]"}},
          {"MATCH (a:A) WHERE any(a IN [1, 2] WHERE a = 2) RETURN a.k", {"[1]", "[4]"}},
          {"MATCH (a:A) WHERE size([a IN [1, 2] WHERE a > 1]) = 1 RETURN a.k", {"[1]", "[4]"}},
          {"MATCH (a:A)-[r]->(b:B) RETURN a.k, [a IN [b] | a.k] AS l", {"[1,[2]]", "[4,[5]]"}},
          {"MATCH (a:A)-[r]->(b) RETURN type(r), [r IN [1, 2] | r * 2] AS l", {R"(["E",[2,4]])", R"(["F",[2,4]])"}},
          {"MATCH p = (:A)-[:F]->() RETURN length(p), [p IN [1, 2] | p * 2] AS l", {"[1,[2,4]]"}},
          {"MATCH (a:A {k: 1}) RETURN a.k, [a IN [1, 2] | [a IN [a, 10] | a + 1]] AS l", {"[1,[[2,11],[3,11]]]"}},
          {"MATCH (a:A {k: 1}) RETURN a.k, [x IN [1, 2] | [a IN [x] | a + 1]] AS l", {"[1,[[2],[3]]]"}},
          {"MATCH (a:A) WITH a, [a IN [1, 2] | a * 10] AS l RETURN a.k, l", {"[1,[10,20]]", "[4,[10,20]]"}},
          {"MATCH (a:A) RETURN a.k ORDER BY [a IN [a.k] | -a][0] LIMIT 1", {"[4]"}},
          {"MATCH (a:A) RETURN collect([a IN [1] | a]) AS l", {"[[[1],[1]]]"}},
          {"MATCH (a:A) RETURN [a IN [1, 2] | a.k] AS l",
           {"error: TypeError: InvalidArgumentValue: property access expects a node, relationship, map, or null"}},
          {"MATCH (a:A) RETURN [a IN [1] | a:A] AS l",
           {"error: TypeError: InvalidArgumentValue: labels() expects a node or null"}},
          {"MATCH (a:A) RETURN [a IN keys(a) | a + '->' + a[a]] AS l",
           {"error: TypeError: InvalidArgumentType: only lists, maps, nodes, relationships and temporal values "
            "can be indexed"}},
      });
}

TEST(ComprehensionVariableShadowing, WritesReadTheElementInsideAndTheNodeOutside) {
  // A case with four parts runs its third as a query after the write and compares the rows with
  // the fourth. The filter keeps only 2, so each of the two A nodes creates one C with m = 20, and
  // the read finds 20 twice.
  const std::vector<RouteCase> cases = {
      {"MATCH (a:A) WITH a, [a IN [1, 2] | a * 10] AS l SET a.m = l RETURN a.k, a.m",
       {"[1,[10,20]]", "[4,[10,20]]"}},
      {"MATCH (a:A) UNWIND [a IN [1, 2] WHERE a > 1 | a * 10] AS m CREATE (c:C {m: m}) RETURN a.k, c.m",
       {"[1,20]", "[4,20]"},
       "MATCH (c:C) WHERE c.m IS NOT NULL RETURN c.m",
       {"[20]", "[20]"}},
      {"MATCH (a:A) WHERE all(a IN [1, 2] WHERE a > 0) SET a.z = 1 RETURN a.k, a.z", {"[1,1]", "[4,1]"}},
  };
  for (const char* small_write : {"1", "0"}) {
    // The scope is a named local, so the setting holds until the end of this pass; an unnamed
    // temporary would be gone before the cases ran.
    const SwitchScope write_route(small_write);
    expect_cases_on_both_routes(kTwoChains, cases);
  }
}

}  // namespace
}  // namespace zarn_test
