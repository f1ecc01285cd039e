// A path read out of a value (a list or map it was put in, a list collected
// and unwound) is the path the variable holds: DISTINCT, grouping, UNION,
// count(DISTINCT), = and IN tell paths apart by their nodes and
// relationships, and operators treat it as a path, not as the list of its
// entities. A list of nodes and relationships stays a list. Both read routes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fresh_route_cases.h"

namespace zarn_test {
namespace {

TEST(PathsHeldInValues, DistinctGroupingAndEqualityReadThePath) {
  expect_cases_on_both_routes(
      kTwoChains,
      {
          {"MATCH p = (:A {k: 1})-->() WITH p, [p][0] AS p2 UNWIND [p, p2] AS q RETURN count(DISTINCT q)", {"[1]"}},
          {"MATCH p = (:A {k: 1})-->() WITH p, {k: p} AS m UNWIND [p, m.k, [p][0]] AS q WITH DISTINCT q "
           "RETURN count(*)",
           {"[1]"}},
          {"MATCH p = (:A)-[*]->() WITH p, collect(p) AS ps UNWIND ps AS q UNWIND [p, q] AS x "
           "WITH x, count(*) AS c RETURN length(x), c",
           {"[1,2]", "[1,2]", "[2,2]"}},
          {"MATCH p = (:A)-[*]->() WITH collect(p) AS ps UNWIND ps + ps AS q RETURN count(DISTINCT q), count(q)",
           {"[3,6]"}},
          {"MATCH p = (:A {k: 1})-[*]->() WITH collect(p) AS ps MATCH p = (:A {k: 1})-[*]->() UNWIND ps AS q "
           "RETURN length(p), length(q), p = q, q IN [p], p IN ps, [q] = [p]",
           {"[1,1,true,true,true,true]", "[1,2,false,false,true,false]", "[2,1,false,false,true,false]",
            "[2,2,true,true,true,true]"}},
          {"MATCH p = (:A {k: 1})-[*]->() RETURN length(p) AS n UNION "
           "MATCH p = (:A {k: 1})-[*]->() WITH collect(p) AS ps UNWIND ps AS q RETURN length(q) AS n",
           {"[1]", "[2]"}},
          {"MATCH p = (:A {k: 4})-->() RETURN p AS x UNION MATCH p = (:A {k: 4})-->() WITH collect(p) AS ps "
           "UNWIND ps AS x RETURN x",
           {R"([[{"elementId":"4","identity":4,"labels":["A"],"properties":{"k":4}},)"
            R"({"elementId":"3","end":5,"identity":3,"properties":{},"start":4,"type":"F"},)"
            R"({"elementId":"5","identity":5,"labels":["B"],"properties":{"k":5}}]])"}},
          // Held relationships, like nodes, are one key by their id.
          {"MATCH ()-[r]->() WITH r, [r][0] AS r2 UNWIND [r, r2] AS x RETURN count(DISTINCT x)", {"[3]"}},
          // A list of a node, a relationship and a node is no path.
          {"MATCH p = (a:A {k: 4})-[r]->(b) WITH p, [a, r, b] AS l UNWIND [p, l] AS x RETURN count(DISTINCT x)",
           {"[2]"}},
          {"MATCH p = (a:A {k: 4})-[r]->(b) RETURN p = [a, r, b], [p] = [[a, r, b]]", {"[false,false]"}},
      });
}

TEST(PathsHeldInValues, OperatorsTreatAHeldPathAsThePathVariable) {
  const std::string addition = "error: TypeError: addition operands must be numeric, string, list or temporal";
  expect_cases_on_both_routes(
      kTwoChains,
      {
          {"MATCH p = (:A {k: 4})-->() RETURN p + 1", {addition}},
          {"MATCH p = (:A {k: 4})-->() WITH collect(p) AS ps UNWIND ps AS q RETURN q + 1", {addition}},
          {"MATCH p = (:A {k: 4})-->() WITH [p][0] AS q RETURN 1 + q", {addition}},
          {"MATCH p = (:A {k: 4})-->() WITH {k: p} AS m RETURN m.k + 'x'", {addition}},
          {"MATCH p = (:A {k: 4})-[*]->() WITH collect(p) AS ps UNWIND ps AS q RETURN q - 1",
           {"error: TypeError: subtraction operands must be numeric"}},
          // A list takes a path as one element.
          {"MATCH p = (:A {k: 4})-->() WITH [p][0] AS q RETURN size(q + [1]), size([1] + q), length((q + [1])[0])",
           {"[2,2,1]"}},
          // A list of nodes and relationships concatenates and has no length.
          {"MATCH (a:A {k: 4})-[r]->(b) WITH [a, r, b] AS l RETURN size(l + 1)", {"[4]"}},
          {"MATCH (a:A {k: 4})-[r]->(b) RETURN length([a, r, b])",
           {"error: TypeError: InvalidArgumentType: length() expects a path or a string"}},
      });
}

// An aggregate reads length() of a held path or a string as it reads it in
// a projection; a path variable's own length is taken from its pattern.
TEST(PathsHeldInValues, AggregatesReadLengthOfAHeldPathOrAString) {
  expect_cases_on_both_routes(
      kTwoChains,
      {
          {"MATCH p = (:A {k: 1})-[*]->() WITH collect(p) AS ps UNWIND ps AS q RETURN sum(length(q)), max(length(q))",
           {"[3,2]"}},
          {"MATCH p = (:A {k: 1})-[*]->() RETURN sum(length(p)), collect(length([p][0]))", {"[3,[1,2]]"}},
          {"UNWIND ['ab', 'c'] AS s RETURN max(length(s)), sum(length(s + 'x'))", {"[2,5]"}},
          {"MATCH (n:A) RETURN count(length(n))",
           {"error: TypeError: InvalidArgumentType: length() expects a path or a string"}},
      });
}

// A later MATCH's WHERE reads length() of a value carried into it (a
// string, a held path) as a projection does; of a carried node or
// relationship, or a relationship list, it fails when a row reaches it.
TEST(PathsHeldInValues, LaterMatchWhereReadsLengthOfACarriedValue) {
  constexpr const char* kNoLength = "error: TypeError: InvalidArgumentType: length() expects a path or a string";
  expect_cases_on_both_routes(
      kTwoChains,
      {
          {"MATCH (n:A) WITH toString(n.k) + 'ab' AS s MATCH (x:C) WHERE length(s) = 3 RETURN s", {"[\"1ab\"]", "[\"4ab\"]"}},
          {"MATCH p = (:A {k: 1})-[*]->() WITH collect(p) AS ps UNWIND ps AS q MATCH (x:C) WHERE length(q) = 2 "
           "RETURN x.k",
           {"[3]"}},
          {"MATCH p = (:A {k: 4})-->() WITH * MATCH (x:C) WHERE length(p) = 1 RETURN x.k", {"[3]"}},
          {"MATCH (:A {k: 1})-[r*1..2]->() WITH * MATCH (x:C) WHERE length(r) > 0 RETURN x.k", {kNoLength}},
          {"MATCH (n:A) WITH n MATCH (x:C) WHERE length(n) > 0 RETURN x.k", {kNoLength}},
          {"MATCH (n:A) WITH n MATCH (x:Missing) WHERE length(n) > 0 RETURN x.k", {}},
      });
}

// A MATCH condition that holds the MATCH's own path in a value beside one
// other variable (size([p]) > b.k) waits for the whole pattern: it is no
// filter of that variable alone.
TEST(PathsHeldInValues, MatchConditionReadingItsPathInAValue) {
  expect_cases_on_both_routes(
      kTwoChains,
      {
          {"MATCH p = (:A {k: 4})-->(), (b:B) WHERE size([p]) < b.k RETURN b.k", {"[2]", "[5]"}},
          {"MATCH p = (:A {k: 4})-->(), (b:B) WHERE length([p][0]) + 1 = b.k RETURN b.k", {"[2]"}},
          {"MATCH p = (:A {k: 4})-->(), (b:B) WHERE [n IN nodes(p) | n.k][1] = b.k OR NOT (size([p, b]) < b.k) "
           "RETURN b.k",
           {"[2]", "[5]"}},
          {"MATCH p = (:A {k: 4})-->(), (b:B) WITH p, b WHERE size(nodes(head([p]))) = b.k RETURN b.k", {"[2]"}},
          {"MATCH p = (:A {k: 4})-->(), (b:B) WITH p, b WHERE [p][0]['k'] = b.k RETURN b.k",
           {"error: TypeError: InvalidArgumentType: a list index must be an integer"}},
      });
}

// Reading a property of a path held in a value is a type error when a row
// reaches it: for a path unwound from a list holding it, picked from a list
// or a map, collected and unwound, in reads and in writes, on every route.
// The write leaves the graph as it was; where no row reaches the read,
// nothing fails.
TEST(PathsHeldInValues, PropertyReadsOfAHeldPathAreTypeErrors) {
  const std::string property_access =
      "error: TypeError: InvalidArgumentValue: property access expects a node, relationship, map, or null";
  const std::string key_index = "error: TypeError: InvalidArgumentType: a list index must be an integer";
  const std::string no_v = "MATCH (n) WHERE n.v IS NOT NULL RETURN n";
  const std::vector<RouteCase> cases = {
      {"MATCH p = (:A {k: 4})-->() UNWIND [p] AS q RETURN q.k", {property_access}},
      {"MATCH p = (:A {k: 4})-->() UNWIND [p, p] AS q RETURN q.k IS NULL", {property_access}},
      {"MATCH p = (:A {k: 4})-->() UNWIND [[p][0]] AS q RETURN coalesce(q.k, 1)", {property_access}},
      {"MATCH p = (:A {k: 4})-->() UNWIND [p] AS q WITH q WHERE q.k = 1 RETURN 1", {property_access}},
      {"MATCH p = (:A {k: 4})-->() UNWIND [p] AS q RETURN [x IN [q] | x.k]", {property_access}},
      {"MATCH p = (:A {k: 4})-->() WITH [p][0] AS q RETURN q.k", {property_access}},
      {"MATCH p = (:A {k: 4})-->() WITH {x: p} AS m RETURN m.x.k", {property_access}},
      {"MATCH p = (:A {k: 4})-->() WITH collect(p) AS ps UNWIND ps AS q RETURN q.k", {property_access}},
      // No row reaches the read: nothing fails.
      {"MATCH p = (:Missing)-->() UNWIND [p] AS q RETURN q.k", {}},
      {"MATCH p = (:Missing)-->() WITH collect(p) AS ps UNWIND ps AS q RETURN q.k", {}},
      {"MATCH p = (:Missing)-->() WITH [p][0] AS q WHERE q.k = 1 RETURN count(*)", {"[0]"}},
      {"MATCH p = (:A {k: 4})-->() UNWIND [p] AS q RETURN q['k']", {key_index}},
      {"MATCH p = (:A {k: 4})-->() UNWIND [p] AS q RETURN q[toString('k')]", {key_index}},
      {"MATCH p = (:A {k: 4})-->() WITH [p][0] AS q RETURN q['k']", {key_index}},
      {"MATCH p = (:A {k: 4})-->() RETURN p['k']", {key_index}},
      {"MATCH p = (:A {k: 4})-->() UNWIND [p] AS q RETURN properties(q)",
       {"error: TypeError: properties() argument must be a map, a node or a relationship"}},
      {"MATCH p = (:A {k: 4})-->() UNWIND [p] AS q RETURN keys(q)",
       {"error: TypeError: keys() argument must be a map, a node or a relationship"}},
      {"MATCH p = (a:A {k: 4})-->() UNWIND [p] AS q SET a.v = q.k", {property_access}, no_v, {}},
      {"MATCH p = (a:A {k: 4})-->() UNWIND [p] AS q SET a.v = q['k']", {key_index}, no_v, {}},
      {"MATCH p = (:A {k: 4})-->() UNWIND [p] AS q CREATE (:N {v: q.k})", {property_access}, "MATCH (n:N) RETURN n", {}},
  };
  for (const char* small_write : {"1", "0"}) {
    const SwitchScope small_write_switch(small_write);
    expect_cases_on_both_routes(kTwoChains, cases);
  }
}

// A property read of a path variable (also one passed on by WITH p or WITH p
// AS q) is refused before the statement runs, wherever it stands and
// whether or not a row would reach it: on both read routes, by both write
// routes, and a refused write leaves the graph as it was. A comprehension
// variable named like the path is the list element inside the comprehension.
TEST(PathsHeldInValues, PropertyReadsOfThePathVariableAreRefusedBeforeRunning) {
  const std::string refused =
      "Error: TypeError: InvalidArgumentType: property access expects a node, relationship, map, or null, got a path";
  const char* const statements[] = {
      "MATCH p = (:A {k: 4})-->() RETURN p.k",
      "MATCH p = (:A {k: 4})-->() RETURN count(p.k)",
      "MATCH p = (a:A {k: 4})-->() RETURN a.k, collect(p.k)",
      "MATCH p = (:A {k: 4})-->() RETURN CASE WHEN true THEN p.k + 1 END",
      "MATCH p = (:A {k: 4})-->() RETURN [x IN [1] | p.k]",
      "MATCH p = (:A {k: 4})-->() WITH p.k AS x RETURN x",
      "MATCH p = (:A {k: 4})-->() WHERE p.k = 1 RETURN 1",
      "MATCH (n) MATCH p = (n)-[*]->() WHERE p.name = 'apa' RETURN p",
      "MATCH p = (:A {k: 4})-->() WITH * WHERE p.k IS NULL RETURN 1",
      "MATCH p = (:A {k: 4})-->() WITH p RETURN p.k",
      "MATCH p = (:A {k: 4})-->() WITH p AS q RETURN q.k",
      "MATCH p = (:A {k: 4})-->() WITH p AS q WHERE q.k IS NULL RETURN 1",
      "MATCH p = (a:A {k: 4})-->() RETURN a.k ORDER BY p.k",
      "MATCH p = (a:A {k: 4})-->() WITH a, p ORDER BY p.k RETURN a.k",
      "MATCH p = (:A {k: 4})-->() UNWIND [p.k] AS x RETURN x",
      "MATCH p = (:A {k: 4})-->() WHERE EXISTS { MATCH (x) WHERE p.k = 1 } RETURN 1",
      "MATCH p = (:Missing)-->() RETURN p.k",
      "MATCH p = (:Missing)-->() WHERE p.k = 1 RETURN count(*)",
      "OPTIONAL MATCH p = (:Missing)-->() RETURN p.k",
      "MATCH p = (a:A {k: 4})-->() SET a.v = p.k",
      "MATCH p = (a:A {k: 4})-->() SET a.v = p.k + 1",
      "MATCH p = (a:A {k: 4})-->() WITH a, p SET a.v = p.k",
      "MATCH p = (:A {k: 4})-->(), (b {k: p.k}) RETURN b",
      "MATCH p = (:A {k: 4})-->() CREATE (:N {v: p.k})",
      "MATCH p = (:A {k: 4})-->() MERGE (:N {v: p.k})",
      "MATCH p = (:Missing)-->() CREATE (:N {v: p.k}) RETURN count(*)",
  };
  const std::vector<std::string> graph = {"[1,null]", "[2,null]", "[3,null]", "[4,null]", "[5,null]"};
  for (const char* small_write : {"1", "0"}) {
    const SwitchScope small_write_switch(small_write);
    for (const char* fast : {"1", "0"}) {
      for (const char* statement : statements) {
        SwitchedDb db(kReadFastPathSwitch, fast, kTwoChains);
        EXPECT_EQ(first_line(db.run(statement)), refused)
            << statement << " (ZARN_READ_FAST_PATH=" << fast << ", small writes " << small_write << ")";
        EXPECT_EQ(sorted_rows(db.db(), "MATCH (n) RETURN n.k, n.v"), graph) << statement;
      }
    }
  }
  expect_cases_on_both_routes(
      kTwoChains,
      {
          {"MATCH p = (:A {k: 4})-->() RETURN [p IN nodes(p) | p.k]", {"[[4,5]]"}},
          {"MATCH p = (:A {k: 4})-->() WHERE any(p IN nodes(p) WHERE p.k = 5) "
           "RETURN [p IN [{k: 6}] | [x IN [1] | p.k]]",
           {"[[[6]]]"}},
      });
}

}  // namespace
}  // namespace zarn_test
