// A path is a value like any other: held in a list, a map or a row value it
// keeps its length, nodes and relationships, and a bare path variable is a
// value a WHERE can test and compare. Both read routes, reads and writes.
#include <gtest/gtest.h>

#include "fresh_route_cases.h"

namespace zarn_test {
namespace {

TEST(PathsInValues, LengthOfAPathHeldInAValue) {
  expect_cases_on_both_routes(
      kTwoChains,
      {
          {"MATCH p = (:A)-->() WITH collect(p) AS ps UNWIND ps AS q RETURN length(q)", {"[1]", "[1]"}},
          {"MATCH p = (:A)-->() UNWIND [p] AS q RETURN length(q), size(nodes(q)), size(relationships(q))",
           {"[1,2,1]", "[1,2,1]"}},
          {"MATCH p = (:A)-->() WITH collect(p) AS ps RETURN length(ps[0]), length(head(ps)), length(last(ps))",
           {"[1,1,1]"}},
          {"MATCH p = (:A)-->() WITH {x: p} AS m RETURN length(m.x)", {"[1]", "[1]"}},
          {"MATCH p = (:A {k: 1})-[*]->() WITH collect(p) AS ps UNWIND ps AS q RETURN length(q)", {"[1]", "[2]"}},
          {"MATCH p = (:C) WITH collect(p) AS ps RETURN length(ps[0])", {"[0]"}},
          {"MATCH p = (:A)-->() UNWIND [p] AS q WITH q WHERE length(q) = 1 RETURN count(*)", {"[2]"}},
          {"MATCH p = (:A)-->() UNWIND [p] AS q RETURN [x IN nodes(q) | x.k]", {"[[1,2]]", "[[4,5]]"}},
          {"MATCH p = (:A {k: 1})-->() UNWIND [p] AS q CREATE (z:Z {v: length(q)}) RETURN z.v", {"[1]"},
           "MATCH (z:Z) RETURN z.v", {"[1]"}},
          {"MATCH p = (:A {k: 1})-->() UNWIND [p] AS q MATCH (c:C) SET c.len = length(q) RETURN c.len", {"[1]"}},
      });
}

// length() of anything but a path or a string is the type error of its
// argument, not a failure to read the value.
TEST(PathsInValues, LengthOfOtherValuesIsATypeError) {
  const std::string type_error = "error: TypeError: InvalidArgumentType: length() expects a path or a string";
  expect_cases_on_both_routes(kTwoChains, {
                                           {"RETURN length([1, 2, 3])", {type_error}},
                                           {"MATCH (:A {k: 1})-[r*]->() RETURN length(r)", {type_error}},
                                           {"MATCH (n:A) UNWIND [n] AS m RETURN length(m)", {type_error}},
                                           {"RETURN length('abc'), length(null)", {"[3,null]"}},
                                       });
}

// A path a WITH carries is still a path variable in the next MATCH's WHERE;
// length() of a name that holds another value is the value function's,
// which fails on an integer.
TEST(PathsInValues, CarriedPathInALaterMatchWhere) {
  expect_cases_on_both_routes(
      kTwoChains,
      {
          {"MATCH p = ()-->() WITH p MATCH (n) WHERE length(p) = 1 RETURN count(n)", {"[15]"}},
          {"MATCH p = (:A {k: 1})-[*]->() WITH p MATCH (n:C) WHERE length(p) = 2 RETURN n.k", {"[3]"}},
          {"MATCH p = (:A {k: 1})-->() WITH p MATCH (n) WHERE n IN nodes(p) RETURN n.k", {"[1]", "[2]"}},
          {"UNWIND [1] AS v MATCH (n) WHERE length(v) = 1 RETURN count(n)",
           {"error: TypeError: InvalidArgumentType: length() expects a path or a string"}},
      });
}

TEST(PathsInValues, BarePathVariablesInWhere) {
  expect_cases_on_both_routes(
      kTwoChains,
      {
          {"MATCH p = (a:A)-->(b) WHERE p IS NOT NULL RETURN b.k", {"[2]", "[5]"}},
          {"MATCH p = (:A {k: 1})-[*]->(b) WHERE p IS NOT NULL RETURN b.k", {"[2]", "[3]"}},
          {"MATCH p = (a:A)-->(b) WHERE p IS NULL RETURN b.k", {}},
          {"MATCH p = (:A)-->(b), q = (b)-->(c) WHERE p <> q RETURN c.k", {"[3]"}},
          {"MATCH p = (a:A)-->(b) MATCH q = (a)-->(b) WHERE p = q RETURN b.k", {"[2]", "[5]"}},
          {"MATCH p = (a:A)-->(b) WHERE [p][0] IS NOT NULL RETURN b.k", {"[2]", "[5]"}},
          {"MATCH p = (a:A)-->(b) WITH p, b WHERE p IS NOT NULL RETURN b.k", {"[2]", "[5]"}},
          {"MATCH p = (a:A)-->(b) WHERE p IS NOT NULL OPTIONAL MATCH (b)-->(c) RETURN b.k, c.k",
           {"[2,3]", "[5,null]"}},
          {"MATCH p = (a:A)-->(b) WHERE p IS NOT NULL SET b.seen = true RETURN b.k", {"[2]", "[5]"},
           "MATCH (b {seen: true}) RETURN b.k", {"[2]", "[5]"}},
          {"MATCH p = (:A {k: 1})-[*]->(b) WHERE p IS NOT NULL SET b.seen = true RETURN b.k", {"[2]", "[3]"}},
      });
}

// The WHERE of an OPTIONAL MATCH reads the rows' own relationship lists and
// path lengths.
TEST(PathsInValues, OptionalMatchWhereReadsTheRowsPaths) {
  expect_cases_on_both_routes(
      kTwoChains,
      {
          {"MATCH (:A {k: 1})-[r*]->(b) OPTIONAL MATCH (b)-->(c) WHERE r IS NOT NULL RETURN b.k, c.k",
           {"[2,3]", "[3,null]"}},
          {"MATCH p = (:A {k: 1})-[*]->(b) OPTIONAL MATCH (b)-->(c) WHERE length(p) = 1 RETURN b.k, c.k",
           {"[2,3]", "[3,null]"}},
      });
}

}  // namespace
}  // namespace zarn_test
