// UNWIND of a path gives one row holding the path, as UNWIND of any value
// that is not a list does: a path's value is the array of its entities, but
// the path is no list. This holds for a path the MATCH binds, one carried
// across WITH and one held in a list or map; a missing (null) path gives no
// row, and UNWIND of nodes(p) still gives the nodes. Both read routes.
#include <gtest/gtest.h>

#include "fresh_route_cases.h"

namespace zarn_test {
namespace {

TEST(PathUnwoundWhole, OneRowHoldingThePath) {
  const std::string path =
      R"([[{"elementId":"4","identity":4,"labels":["A"],"properties":{"k":4}},)"
      R"({"elementId":"3","end":5,"identity":3,"properties":{},"start":4,"type":"F"},)"
      R"({"elementId":"5","identity":5,"labels":["B"],"properties":{"k":5}}]])";
  expect_cases_on_both_routes(
      kTwoChains,
      {
          {"MATCH p = (:A {k: 4})-->() UNWIND p AS x RETURN x", {path}},
          {"MATCH p = (:A {k: 4})-->() WITH p UNWIND p AS x RETURN x", {path}},
          {"MATCH p = (:A {k: 4})-->() UNWIND p AS x RETURN length(x), x = p, size(nodes(x))", {"[1,true,2]"}},
          {"MATCH p = (:A {k: 1})-[*]->() UNWIND p AS x RETURN length(x), count(*)", {"[1,1]", "[2,1]"}},
          {"MATCH p = (:A {k: 1})-[*]->() WITH p UNWIND p AS x RETURN length(x), count(*)", {"[1,1]", "[2,1]"}},
          {"MATCH p = (:A {k: 4})-[*0..0]->() UNWIND p AS x RETURN length(x), size(nodes(x))", {"[0,1]"}},
          {"MATCH p = (:A {k: 4})-->() UNWIND p AS x CREATE (z:Z {n: length(x)}) RETURN z.n", {"[1]"},
           "MATCH (z:Z) RETURN z.n", {"[1]"}},
          // Held in a value first.
          {"MATCH p = (:A {k: 4})-->() WITH [p][0] AS q UNWIND q AS x RETURN length(x), x = q", {"[1,true]"}},
          {"MATCH p = (:A {k: 4})-->() UNWIND [p, p][1] AS x RETURN length(x)", {"[1]"}},
          {"MATCH p = (:A {k: 4})-->() WITH {k: p} AS m UNWIND m.k AS x RETURN length(x)", {"[1]"}},
          {"MATCH p = (:A {k: 4})-[*0..0]->() WITH head([p]) AS q UNWIND q AS x RETURN length(x)", {"[0]"}},
          // No path, no row.
          {"MATCH (c:C) OPTIONAL MATCH p = (c)-->() UNWIND p AS x RETURN count(*)", {"[0]"}},
          {"MATCH (c:C) OPTIONAL MATCH p = (c)-->() WITH p UNWIND p AS x RETURN count(*)", {"[0]"}},
          // Lists stay lists: the path's parts, and a list of its entities.
          {"MATCH p = (:A {k: 4})-->() UNWIND nodes(p) AS x RETURN x.k", {"[4]", "[5]"}},
          {"MATCH p = (:A {k: 4})-->() WITH p UNWIND relationships(p) AS x RETURN type(x)", {"[\"F\"]"}},
          {"MATCH (a:A {k: 4})-[r]->(b) WITH [a, r, b] AS l UNWIND l AS x RETURN count(*)", {"[3]"}},
          {"MATCH (a:A {k: 4})-[r]->(b) UNWIND [a, b] AS x RETURN x.k", {"[4]", "[5]"}},
          {"MATCH p = (:A {k: 1})-[*]->() WITH collect(p) AS ps UNWIND ps AS x RETURN length(x)", {"[1]", "[2]"}},
          {"MATCH p = (:A {k: 4})-->() WITH [[p]] AS l UNWIND l AS x RETURN size(x), length(x[0])", {"[1,1]"}},
      });
}

// The parts of a path held in a value read the value: the path put in a
// list or map and picked out again, or unwound from a list of lists.
TEST(PathUnwoundWhole, PartsOfAHeldPath) {
  expect_cases_on_both_routes(
      kTwoChains,
      {
          {"MATCH p = (:A {k: 1})-[*2]->() RETURN [n IN nodes([p, p][1]) | n.k], "
           "[r IN relationships(head([p])) | type(r)], length({k: p}.k)",
           {R"([[1,2,3],["E","E"],2])"}},
          {"MATCH p = (:A {k: 1})-[*2]->() UNWIND [[p][0]] AS q "
           "RETURN [n IN nodes(q) | n.k], size(relationships(q)), length(q)",
           {"[[1,2,3],2,2]"}},
          {"MATCH (c:C) OPTIONAL MATCH p = (c)-->() RETURN nodes([p][0]), relationships(last([null, p]))",
           {"[null,null]"}},
      });
}

}  // namespace
}  // namespace zarn_test
