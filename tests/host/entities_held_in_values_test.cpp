// A node or relationship read out of a value (a list or map it was put in, a
// list collected and unwound) is the same entity as the graph variable it
// came from: a pattern test of the WITH's WHERE starts at it, DISTINCT,
// grouping, UNION and count(DISTINCT) tell it apart by its id alone, and it
// lists its labels in the order labels() gives. Both read routes.
#include <gtest/gtest.h>

#include "fresh_route_cases.h"

namespace zarn_test {
namespace {

TEST(EntitiesHeldInValues, PatternTestOfTheWithWhereStartsAtTheHeldNode) {
  expect_cases_on_both_routes(
      kTwoChains,
      {
          {"MATCH (a) WITH {k: a}.k AS b WHERE (b)-[:E]->() RETURN b.k", {"[1]", "[2]"}},
          {"MATCH (a) WITH [a][0] AS b WHERE (b)-[:E]->() RETURN b.k", {"[1]", "[2]"}},
          {"MATCH (a) WITH head([a]) AS b WHERE NOT (b)-->() RETURN b.k", {"[3]", "[5]"}},
          {"MATCH (a:B) WITH [a][0] AS b WHERE (b)<-[:E]-(:A) RETURN b.k", {"[2]"}},
          {"MATCH (a) WITH [a][0] AS b WHERE EXISTS { (b)-[:F]->(c) } RETURN b.k", {"[4]"}},
          {"MATCH (a) WITH [a][0] AS b, count(*) AS n WHERE (b)-[:E]->() RETURN b.k, n", {"[1,1]", "[2,1]"}},
          // The projected value hides the graph variable of its name.
          {"MATCH (b:C), (c:A) WITH [c][0] AS b WHERE (b)-[:E]->() RETURN b.k", {"[1]"}},
          {"MATCH (a:A) OPTIONAL MATCH (a)-[:F]->(x) WITH last([null, x]) AS x WHERE EXISTS { (x)--(y) } "
           "RETURN x.k",
           {"[5]"}},
          {"MATCH (a) WITH [a][0] AS b WHERE (b)-[:F]->() SET b.seen = true RETURN b.k", {"[4]"},
           "MATCH (n {seen: true}) RETURN n.k", {"[4]"}},
      });
}

// The graph of DISTINCT and grouping: nodes of several labels, each bound by
// MATCH in some rows and taken from a collected list in others.
constexpr const char* kLabelledChain = "CREATE (:B:C:A {k: 1})-[:E]->(:D:A {k: 2})-[:E]->(:C:B {k: 3})";
constexpr const char* kBoundAndUnwound =
    "MATCH (a0)-[r]-(a2) WITH r, a2, collect(a0) AS l UNWIND l AS a0 UNWIND [a2, a0] AS x ";

TEST(EntitiesHeldInValues, DistinctAndGroupingTellEntitiesApartByIdAlone) {
  const std::string bound_and_unwound = kBoundAndUnwound;
  expect_cases_on_both_routes(
      kLabelledChain,
      {
          {bound_and_unwound + "WITH DISTINCT x RETURN count(*)", {"[3]"}},
          {bound_and_unwound + "RETURN count(DISTINCT x)", {"[3]"}},
          {bound_and_unwound + "WITH x, count(*) AS c RETURN x.k, c", {"[1,2]", "[2,4]", "[3,2]"}},
          {"MATCH (a0)-[r]-(a2) WITH a2, collect(r) AS l UNWIND l AS r UNWIND [r, [r][0]] AS x "
           "RETURN count(DISTINCT x)",
           {"[2]"}},
          {"MATCH (a:A) RETURN a.k AS k, a AS x UNION MATCH (a:A) WITH collect(a) AS l UNWIND l AS x "
           "RETURN x.k AS k, x",
           {"[1,{\"elementId\":\"1\",\"identity\":1,\"labels\":[\"B\",\"C\",\"A\"],\"properties\":{\"k\":1}}]",
            "[2,{\"elementId\":\"2\",\"identity\":2,\"labels\":[\"A\",\"D\"],\"properties\":{\"k\":2}}]"}},
      });
}

TEST(EntitiesHeldInValues, LabelsListedInTheOrderLabelsGives) {
  const std::string node = R"({"elementId":"1","identity":1,"labels":["B","C","A"],"properties":{"k":1}})";
  expect_cases_on_both_routes(
      kLabelledChain,
      {
          {"MATCH (n {k: 1}) RETURN labels(n)", {R"([["B","C","A"]])"}},
          {"MATCH (n {k: 1}) RETURN n", {"[" + node + "]"}},
          {"MATCH (n {k: 1}) RETURN {k: n}", {"[{\"k\":" + node + "}]"}},
          {"MATCH (n {k: 1}) RETURN [n]", {"[[" + node + "]]"}},
          {"MATCH (n {k: 1}) UNWIND [{k: n}] AS m RETURN m.k", {"[" + node + "]"}},
          {"MATCH (n {k: 1}) WITH collect(n) AS l RETURN l", {"[[" + node + "]]"}},
          {"MATCH p = (n {k: 1})-[*0..0]->() RETURN p", {"[[" + node + "]]"}},
          {"MATCH p = (n {k: 1})-->() RETURN nodes(p)[0]", {"[" + node + "]"}},
      });
}

}  // namespace
}  // namespace zarn_test
