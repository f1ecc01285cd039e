// A path unwound from a list literal ([p, p], [p, null]) is the path the
// variable holds, for whatever reads the row next: a later UNWIND list,
// the projection and its aggregates, a CREATE, SET or DELETE. Its nodes,
// relationships, length, a map or list holding it, and comparisons with
// the path variable answer as they do for the variable. Both read routes.
#include <gtest/gtest.h>

#include "fresh_route_cases.h"

namespace zarn_test {
namespace {

TEST(PathUnwoundFromALiteral, ALaterUnwindListReadsThePath) {
  expect_cases_on_both_routes(
      kTwoChains,
      {
          {"MATCH p = (:A {k: 4})-->() UNWIND [p, p] AS x UNWIND [nodes([x][0])] AS y RETURN [n IN y | n.k]",
           {"[[4,5]]", "[[4,5]]"}},
          {"MATCH p = (:A)-->() UNWIND [p, p] AS x UNWIND nodes(x) AS y RETURN y.k",
           {"[1]", "[1]", "[2]", "[2]", "[4]", "[4]", "[5]", "[5]"}},
          {"MATCH p = (:A)-->() UNWIND [p] AS x UNWIND relationships(x) AS y RETURN type(y)", {"[\"E\"]", "[\"F\"]"}},
          {"MATCH p = (:A {k: 1})-[*]->() UNWIND [p] AS x UNWIND [length(x), size(nodes(head([x]))), "
           "length(last([x, x])), length({m: x}.m)] AS y RETURN length(p), y",
           {"[1,1]", "[1,1]", "[1,1]", "[1,2]", "[2,2]", "[2,2]", "[2,2]", "[2,3]"}},
          {"MATCH p = (:A {k: 4})-->() UNWIND [p] AS x UNWIND [properties(nodes(x)[1]), "
           "startNode(relationships(x)[0]).k, [n IN nodes(x) | n.k]] AS y RETURN y",
           {"[4]", "[[4,5]]", "[{\"k\":5}]"}},
          {"MATCH p = (:A {k: 4})-->() UNWIND [p] AS x UNWIND [x = p, x IN [p], [x] = [p]] AS y RETURN y",
           {"[true]", "[true]", "[true]"}},
          {"MATCH p = (:A {k: 4})-->() UNWIND [p] AS x UNWIND [x][0..1] AS y RETURN length(y)", {"[1]"}},
          {"MATCH p = (:A {k: 4})-->() UNWIND [p, null] AS x UNWIND [nodes(x)] AS y RETURN size(y)",
           {"[2]", "[null]"}},
      });
}

TEST(PathUnwoundFromALiteral, TheProjectionComparesAndOrdersThePath) {
  expect_cases_on_both_routes(
      kTwoChains,
      {
          {"MATCH p = (:A)-[*]->() UNWIND [p] AS x RETURN x IN [p], length(x)",
           {"[true,1]", "[true,1]", "[true,2]"}},
          {"MATCH p = (:A)-[*]->() UNWIND [p] AS x RETURN [n IN nodes(min(x)) | n.k], [n IN nodes(max(x)) | n.k]",
           {"[[1,2],[4,5]]"}},
      });
}

TEST(PathUnwoundFromALiteral, WritesReadThePath) {
  expect_cases_on_both_routes(
      kTwoChains,
      {
          {"MATCH p = (:A)-->() UNWIND [p] AS x CREATE (n:N {k: length(head([x]))}) RETURN n.k", {"[1]", "[1]"},
           "MATCH (n:N) RETURN count(n)", {"[2]"}},
          {"MATCH p = (:A)-->() UNWIND [p] AS x UNWIND [nodes(x)] AS y CREATE (n:N {k: size(y)}) RETURN n.k",
           {"[2]", "[2]"}},
          {"MATCH p = (a:A)-->() UNWIND [p] AS x UNWIND [size(nodes(x))] AS s SET a.s = s RETURN a.k, a.s",
           {"[1,2]", "[4,2]"}},
          {"MATCH p = (:A {k: 4})-->() UNWIND [p] AS x UNWIND nodes(x) AS y DETACH DELETE y RETURN count(*)", {"[2]"},
           "MATCH (n) RETURN n.k", {"[1]", "[2]", "[3]"}},
          {"MATCH p = (:A {k: 4})-->() UNWIND [p] AS x UNWIND [head(nodes(x))] AS y DETACH DELETE y RETURN count(*)",
           {"[1]"}, "MATCH (n) RETURN n.k", {"[1]", "[2]", "[3]", "[5]"}},
      });
}

}  // namespace
}  // namespace zarn_test
