// A MATCH WHERE that is only a condition reading no variable, in a statement
// with a variable-length relationship, is evaluated only on rows every join
// of the read made, the walk's hops included: where no walk completes a
// row, a condition that would fail is never evaluated.
#include <gtest/gtest.h>

#include "fresh_route_cases.h"

namespace zarn_test {
namespace {

constexpr const char* kWalkPropertyOfText =
    "error: TypeError: InvalidArgumentValue: property access expects a node, relationship, map, or null";

TEST(WalkRowlessCondition, WaitsForEveryHopOfTheWalk) {
  // n0 has a self-loop, n1 points at n0: no walk of two hops ends at a :C.
  expect_cases_on_both_routes(
      "CREATE (n0:A:B {name: 'n4'}), (n1:B:C {name: 'n6'}), (n0)-[:T {w: 1}]->(n0), (n1)-[:T {w: -1}]->(n0)",
      {
          {"MATCH p = (a:B)-[:T]-(a)-[r:T|R*2]-(b:C) WHERE [{name: 1}, 'a'][1].name = 1 "
           "RETURN localtime('08:30:15.5') AS c ORDER BY c",
           {}},
          {"MATCH (a:B)-[:T]-(a)-[r*2]-(b:C) WHERE [{name: 1}, 'a'][1].name = 1 RETURN 1 AS c", {}},
          {"MATCH (a:C)-[*3..4]->(b) WHERE [{name: 1}, 'a'][1].name = 1 RETURN a.name", {}},
          {"MATCH (a:C)-[*2]->(b) WHERE [{name: 1}, 'a'][1].name = 1 WITH a RETURN a.name", {kWalkPropertyOfText}},
          {"MATCH (a:C)-[*1..2]->(b) WHERE [{name: 1}, 'a'][0].name = 1 RETURN a.name", {"[\"n6\"]", "[\"n6\"]"}},
      });
  // A node with a {f: 2.5} exists, but no walk of one hop reaches it.
  expect_cases_on_both_routes(
      "CREATE (:A:C {s: 'a'})-[:T]->(:B:C {f: 1.0}), (:D {f: 2.5})",
      {
          {"MATCH (a {f: 2.5}) WHERE [{name: 1}, 'a'][1].name = 1 MATCH (b {s: 'a'})-[r*1]->(a) "
           "RETURN collect(b) AS c",
           {"[[]]"}},
          {"MATCH (a {f: 2.5}) WHERE [{name: 1}, 'a'][1].name = 1 MATCH (b)-[*1..2]-(c) RETURN a.f",
           {kWalkPropertyOfText}},
          {"MATCH (a)-[*1]->(b {f: 1.0}) WHERE [{name: 1}, 'a'][1].name = 1 RETURN b.f", {kWalkPropertyOfText}},
      });
  // A walk of zero or one hop to a node no filter keeps, read and written.
  expect_cases_on_both_routes(
      "CREATE (n:A:B:C {s: ''})-[:S]->(n)",
      {
          {"MATCH (a)-[*0..1]->(b {s: 'a'}) WHERE [{name: 1}, 'a'][1].name = 1 RETURN {k: b}.k.x AS v", {}},
          {"MATCH (a)-[*0..1]->(b {s: 'a'}) WHERE [{name: 1}, 'a'][1].name = 1 SET b.i = {k: b}.k.x RETURN b.i",
           {},
           "MATCH (n) RETURN n.i",
           {"[null]"}},
      });
  // Walks of fixed length beside relationship and node filters, more than one
  // walk, and an OPTIONAL MATCH: no walk of three hops, no relationship with
  // w 9, no node with k 9.
  expect_cases_on_both_routes(
      "CREATE (:A {k: 1})-[:T {w: 1}]->(:B {k: 2})-[:T {w: 2}]->(:C {k: 3}), (:D {f: 2.5})",
      {
          {"MATCH (a)-[*3]->(b) WHERE [{name: 1}, 'a'][1].name = 1 RETURN a.k", {}},
          {"MATCH (a)-[:T {w: 9}]->(b)-[*1]->(c) WHERE [{name: 1}, 'a'][1].name = 1 RETURN a.k", {}},
          {"MATCH (a:A)-[*1]->(b)-[*1]->(c {k: 9}) WHERE [{name: 1}, 'a'][1].name = 1 RETURN a.k", {}},
          {"MATCH (a)-[*1]->(b), (c)-[*2]->(d {k: 9}) WHERE [{name: 1}, 'a'][1].name = 1 RETURN a.k", {}},
          {"MATCH (d {f: 2.5}), (a)-[*3]-(b) WHERE [{name: 1}, 'a'][1].name = 1 RETURN d.f", {}},
          {"MATCH (d:D) OPTIONAL MATCH (d)-[*1..2]-(x) WHERE [{name: 1}, 'a'][1].name = 1 RETURN d.f", {"[2.5]"}},
          {"MATCH (a)-[:T {w: 1}]->(b)-[*1]->(c) WHERE [{name: 1}, 'a'][1].name = 1 RETURN a.k",
           {kWalkPropertyOfText}},
      });
}

}  // namespace
}  // namespace zarn_test
