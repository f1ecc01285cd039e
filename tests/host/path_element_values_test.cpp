// The nodes and relationships of a path, read one by one (comprehensions
// over nodes(p) and relationships(p)) or as whole values (p, nodes(p), a
// path carried through WITH): each element is its entity, built once per id
// and shared by every row that holds it, with node and relationship ids
// kept apart; a path an OPTIONAL MATCH left unbound gives null; a property
// written earlier in the statement is read as written. Both read routes.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "fresh_route_cases.h"

namespace zarn_test {
namespace {

constexpr const char* kNodeFour = R"({"elementId":"4","identity":4,"labels":["A"],"properties":{"k":4}})";
constexpr const char* kNodeFive = R"({"elementId":"5","identity":5,"labels":["B"],"properties":{"k":5}})";
constexpr const char* kRelThree =
    R"({"elementId":"3","end":5,"identity":3,"properties":{},"start":4,"type":"F"})";
// (:A {k: 1})-[:E]->(:B {k: 2})-[:E]->(:C {k: 3}): node and relationship ids 1 and 2 meet.
constexpr const char* kLongChain =
    R"([{"elementId":"1","identity":1,"labels":["A"],"properties":{"k":1}},)"
    R"({"elementId":"1","end":2,"identity":1,"properties":{},"start":1,"type":"E"},)"
    R"({"elementId":"2","identity":2,"labels":["B"],"properties":{"k":2}},)"
    R"({"elementId":"2","end":3,"identity":2,"properties":{},"start":2,"type":"E"},)"
    R"({"elementId":"3","identity":3,"labels":["C"],"properties":{"k":3}}])";

std::string row(std::initializer_list<std::string> cells) {
  std::string out = "[";
  for (const std::string& cell : cells) out += (out.size() > 1 ? "," : "") + cell;
  return out + "]";
}

TEST(PathElementValues, ComprehensionsReadEachElement) {
  const std::string short_chain = row({kNodeFour, kRelThree, kNodeFive});
  expect_cases_on_both_routes(
      kTwoChains,
      {
          {"MATCH p = (:A {k: 1})-[*]->() RETURN [y IN nodes(p) | y.k], [r IN relationships(p) | type(r)]",
           {R"([[1,2,3],["E","E"]])", R"([[1,2],["E"]])"}},
          {"MATCH p = (:A)-[*]->() RETURN [y IN nodes(p) WHERE y.k > 1 | y.k * 10], "
           "[r IN relationships(p) WHERE r.w IS NULL | id(r)]",
           {"[[20,30],[1,2]]", "[[20],[1]]", "[[40,50],[3]]"}},
          {"MATCH p = (:A {k: 4})-->() RETURN [y IN nodes(p) | y], [r IN relationships(p) | r]",
           {row({row({kNodeFour, kNodeFive}), row({kRelThree})})}},
          {"MATCH p = (:A {k: 4})-->() RETURN [y IN nodes(p) | labels(y)], [y IN nodes(p) | id(y)], "
           "[y IN nodes(p) | {k: y.k, n: y}]",
           {row({R"([["A"],["B"]])", "[4,5]",
                 row({std::string(R"({"k":4,"n":)") + kNodeFour + "}",
                      std::string(R"({"k":5,"n":)") + kNodeFive + "}"})})}},
          {"MATCH p = (:A {k: 4})-->() RETURN [y IN nodes(p) | [y]][1], "
           "[r IN relationships(p) | startNode(r) = nodes(p)[0]]",
           {row({row({kNodeFive}), "[true]"})}},
          {"MATCH (c:C) OPTIONAL MATCH p = (c)-->() "
           "RETURN [y IN nodes(p) | y.k], [r IN relationships(p) | r], nodes(p), p",
           {"[null,null,null,null]"}},
          {"MATCH p = (:A {k: 4})-->() WITH p AS q RETURN [y IN nodes(q) | y.k], [r IN relationships(q) | type(r)], q",
           {row({"[4,5]", R"(["F"])", short_chain})}},
          // The same path on every row of a product.
          {"MATCH p = (:A {k: 4})-->(), (x) RETURN [y IN nodes(p) | y.k], p, count(x)",
           {row({"[4,5]", short_chain, "5"})}},
          {"MATCH p = (:A {k: 1})-[*2]->(), (x:B) WITH p AS q, x RETURN x.k, q",
           {row({"2", kLongChain}), row({"5", kLongChain})}},
          {"MATCH p = (:A)-[*]->() UNWIND [y IN nodes(p) | y.k] AS k RETURN length(p), k",
           {"[1,1]", "[1,2]", "[1,4]", "[1,5]", "[2,1]", "[2,2]", "[2,3]"}},
          {"MATCH p = (:A)-[*]->() WHERE size([y IN nodes(p) WHERE y.k > 2]) > 0 "
           "RETURN length(p), [y IN nodes(p) | y.k]",
           {"[1,[4,5]]", "[2,[1,2,3]]"}},
          // Read per row before the projection: nested, filtered, and with
          // elements read whole next to their properties.
          {"MATCH p = (:A)-[*]->() UNWIND [r IN relationships(p) WHERE r.w IS NULL | "
           "type(r) + toString(size([y IN nodes(p) WHERE y.k > 1 | y.k]))] AS t RETURN t, count(*)",
           {R"(["E1",1])", R"(["E2",2])", R"(["F2",1])"}},
          {"MATCH p = (:A)-[*]->() UNWIND [y IN nodes(p) | [id(y), labels(y)[0], y.k]] AS t RETURN t, count(*)",
           {R"([[1,"A",1],2])", R"([[2,"B",2],2])", R"([[3,"C",3],1])", R"([[4,"A",4],1])", R"([[5,"B",5],1])"}},
          {"MATCH p = (:A)-[*]->() WITH p WHERE any(y IN nodes(p) WHERE y.k = 3) RETURN length(p)", {"[2]"}},
          {"MATCH p = (:A)-[*]->() WHERE any(y IN nodes(p) WHERE y.k > 3) AND "
           "all(r IN relationships(p) WHERE r.w IS NULL) RETURN length(p), [y IN nodes(p) | y.k]",
           {"[1,[4,5]]"}},
          {"MATCH (c:C) OPTIONAL MATCH p = (c)-[*]->() UNWIND [y IN nodes(p) | y.k] AS v RETURN c.k, v", {}},
      });
}

// A path's parts measured or listed, on the path itself or on the path
// picked out of a literal, in projections, aggregates and UNWIND lists.
TEST(PathElementValues, PartsOfAPathHeldInALiteral) {
  expect_cases_on_both_routes(
      kTwoChains,
      {
          {"MATCH p = (:A)-[*]->() RETURN size(nodes([y IN [p] | y][0])), size(relationships([p][0])), "
           "length([y IN [p] | y][0]), [y IN nodes([p][0]) | y.k], size(nodes(p))",
           {"[2,1,1,[1,2],2]", "[2,1,1,[4,5],2]", "[3,2,2,[1,2,3],3]"}},
          {"MATCH (c) OPTIONAL MATCH p = (c)-->(:B) "
           "RETURN c.k, size(nodes([y IN [p] | y][0])), size(relationships(p)), length([p][0]), [y IN nodes([p][0]) | y.k]",
           {"[1,2,1,1,[1,2]]", "[2,null,null,null,null]", "[3,null,null,null,null]", "[4,2,1,1,[4,5]]",
            "[5,null,null,null,null]"}},
          {"MATCH (a:A) UNWIND [1, 2] AS x OPTIONAL MATCH p = (a)--(b), (c:C)-[*1..2]-(d) "
           "RETURN sum(DISTINCT size(nodes([y IN [p] | y][0]))) AS s, count(b.k IS NOT NULL) AS c",
           {"[2,6]"}},
          {"MATCH p = (:A)-[*]->() UNWIND [size(nodes([y IN [p] | y][0])), length([p][0])] AS v RETURN v, count(*)",
           {"[1,2]", "[2,3]", "[3,1]"}},
      });
}

// A WHERE or ORDER BY after a WITH that passes a path on, under its name or
// another, next to items that take the path's name or read it too.
TEST(PathElementValues, PathsPassedOnByAWithAndFiltered) {
  expect_cases_on_both_routes(
      kTwoChains,
      {
          {"MATCH p = (:A)-[*]->() WITH p WHERE length(p) > 1 RETURN [y IN nodes(p) | y.k]", {"[[1,2,3]]"}},
          {"MATCH p = (:A)-[*]->(b) WITH p, b WHERE size(nodes(p)) > 2 OR b.k = 5 RETURN b.k, length(p)",
           {"[3,2]", "[5,1]"}},
          {"MATCH p = (:A)-[*]->() WITH p AS q WHERE length(q) = 1 RETURN [y IN nodes(q) | y.k]",
           {"[[1,2]]", "[[4,5]]"}},
          {"MATCH p = (:A)-[*]->(b) WITH p AS q, b AS p WHERE length(q) = 1 AND p.k = 2 RETURN p.k, length(q)",
           {"[2,1]"}},
          {"MATCH p = (:A)-[*]->() WITH p AS q, p WHERE length(q) > 1 AND size(relationships(p)) > 1 "
           "RETURN length(q), length(p)",
           {"[2,2]"}},
          {"MATCH p = (:A)-[*]->() WITH p, length(p) AS n WHERE n > 1 AND length(p) = n RETURN n", {"[2]"}},
          {"MATCH p = (:A)-[*]->() WITH p WHERE nodes(p)[0].k = 1 AND relationships(p)[0].w IS NULL "
           "RETURN length(p)",
           {"[1]", "[2]"}},
          {"MATCH p = (:A)-[*]->() WITH p ORDER BY length(p) DESC, nodes(p)[1].k LIMIT 2 WHERE length(p) = 1 "
           "RETURN [y IN nodes(p) | y.k]",
           {"[[1,2]]"}},
          {"MATCH (c) OPTIONAL MATCH p = (c)-[:F]->() WITH p, c WHERE p IS NULL OR length(p) = 1 "
           "RETURN c.k, length(p)",
           {"[1,null]", "[2,null]", "[3,null]", "[4,1]", "[5,null]"}},
          {"MATCH p = (:A)-[*]->() WITH p AS q WITH q AS p WHERE length(p) = 1 RETURN [y IN nodes(p) | y.k]",
           {"[[1,2]]", "[[4,5]]"}},
          {"MATCH p = (:A)-[*]->() WITH DISTINCT p WHERE length(p) = 1 RETURN [y IN nodes(p) | y.k]",
           {"[[1,2]]", "[[4,5]]"}},
          {"MATCH p = (a:A)-[*]->() SET a.k = a.k * 10 WITH p WHERE nodes(p)[0].k > 20 "
           "RETURN [y IN nodes(p) | y.k]",
           {"[[100,2,3]]", "[[100,2]]", "[[40,5]]"}},
      });
}

TEST(PathElementValues, ElementsReadAfterAWriteSeeIt) {
  expect_cases_on_both_routes(
      kTwoChains,
      {
          {"MATCH p = (a:A {k: 4})-->() WITH p, a, nodes(p) AS before SET a.k = 40 "
           "RETURN [y IN before | y.k], [y IN nodes(p) | y.k], nodes(p)[0]",
           {R"([[40,5],[40,5],{"elementId":"4","identity":4,"labels":["A"],"properties":{"k":40}}])"},
           "MATCH (a:A) RETURN a.k",
           {"[1]", "[40]"}},
          {"MATCH p = (:A {k: 1})-[*2]->(c) SET c.n = size(nodes(p)) RETURN [y IN nodes(p) | y.n], nodes(p)[2]",
           {R"([[null,null,3],{"elementId":"3","identity":3,"labels":["C"],"properties":{"k":3,"n":3}}])"}},
          {"MATCH p = (a:A)-[*]->() SET a.seen = true WITH p UNWIND [y IN nodes(p) WHERE y.seen | y.k] AS v "
           "RETURN v, count(*)",
           {"[1,2]", "[4,1]"}},
      });
}

}  // namespace
}  // namespace zarn_test
