// A MATCH condition that may fail (a function, index or arithmetic over a
// path, a node, its labels or a relationship's type) is evaluated only on
// rows every join of the pattern keeps: where a relationship joined after
// the variables it reads drops the row, it does not raise, on either read
// route.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fresh_route_cases.h"

namespace zarn_test {
namespace {

constexpr const char* kToIntegerError =
    "error: TypeError: InvalidArgumentValue: toInteger() expects a boolean, numeric, string, or null";

struct FailingCondition {
  const char* condition;
  const char* error;  // what it raises where a row reaches it
};

constexpr FailingCondition kFailingConditions[] = {
    {"keys(p)[0] = 'a'", "error: TypeError: keys() argument must be a map, a node or a relationship"},
    {"p[0] = 1", "error: TypeError: an indexed value must be a list"},
    {"toInteger(nodes(p)) = 1", kToIntegerError},
    {"relationships(p)[0] * 2 = 1", "error: TypeError: multiplication operands must be numeric"},
    {"labels(a)[0] * 2 = 1", "error: TypeError: multiplication operands must be numeric"},
    {"type(r) * 2 = 1", "error: TypeError: multiplication operands must be numeric"},
    {"size(a) = 1", "error: TypeError: size() argument must be a list or a string"},
};

// x has a self-loop and a relationship to y; y has none of its own.
constexpr const char* kGraph = "CREATE (x:A {name: 'x'})-[:T]->(y:B {name: 'y'}), (x)-[:T]->(x)";

TEST(FailingConditionAfterJoins, WaitsForTheJoinsThatDropTheRow) {
  std::vector<RouteCase> cases;
  for (const FailingCondition& failing : kFailingConditions) {
    const std::string w = failing.condition;
    // No row: y starts no relationship, no walk from y ends at a :B, and
    // y has no self-loop.
    cases.push_back({"MATCH p = (a:A)-[r:T]->(b:B), (b)-[:T]->(c) WHERE " + w + " RETURN 1", {}});
    cases.push_back({"MATCH p = (a:A)-[r:T]->(b:B) MATCH (b)-[*1..2]-(c:B) WHERE " + w + " RETURN 1", {}});
    cases.push_back({"MATCH (b:B)<-[s]-(b), p = (a:A)-[r:T*..2]-(c)-[:T]-(b) WHERE " + w + " RETURN 1", {}});
    // A row reaches the condition: it raises.
    cases.push_back({"MATCH p = (a:A)-[r:T]->(b:B), (a)-[:T]->(c) WHERE b.name = 'y' AND " + w + " RETURN 1",
                     {failing.error}});
  }
  expect_cases_on_both_routes(kGraph, cases);
}

// So does a condition on one node or relationship whose other side computes
// a value from no row that may fail (toInteger([1]), 1 - 'x'): it filters no
// candidates of that element before the joins. y starts no relationship, so
// no row reaches it.
TEST(FailingConditionAfterJoins, OneElementConditionWaitsForTheJoins) {
  constexpr FailingCondition kConditions[] = {
      {"b.name = toInteger([1])", kToIntegerError},
      {"id(b) = toInteger([1])", kToIntegerError},
      {"b.name > 1 - 'x' OR b.name = 'z'", kSubtractionError},
      {"r.w = 1 - 'x'", kSubtractionError},
  };
  std::vector<RouteCase> cases;
  for (const FailingCondition& failing : kConditions) {
    const std::string w = failing.condition;
    cases.push_back({"MATCH (a)-[r:T]->(b:B)-[:T]->(c) WHERE " + w + " RETURN c.name", {}});
    cases.push_back({"MATCH (a)-[r:T]->(b:B)-[:T]->(c) WHERE " + w + " RETURN count(*)", {"[0]"}});
    cases.push_back({"MATCH (a)-[r:T]->(b:B)-[:T*1..2]->(c) WHERE " + w + " RETURN DISTINCT c.name", {}});
    cases.push_back({"MATCH (a)-[r:T]->(b:B)-[:T]->(c), (d:A) WHERE " + w + " RETURN d.name", {}});
    cases.push_back({"MATCH (a)-[r:T]->(b:B)-[:T]->(c) MATCH (b) WHERE " + w + " RETURN c.name", {}});
    cases.push_back({"MATCH (d:A) WITH d MATCH (a)-[r:T]->(b:B)-[:T]->(c) WHERE " + w + " RETURN c.name", {}});
    cases.push_back({"OPTIONAL MATCH (a)-[r:T]->(b:B)-[:T]->(c) WHERE " + w + " RETURN c.name", {"[null]"}});
    // A row reaches the condition: it raises.
    cases.push_back({"MATCH (a)-[r:T]->(b:B) WHERE " + w + " RETURN a.name", {failing.error}});
  }
  // A value computed from no row that does not fail keeps the rows it keeps.
  cases.push_back({"MATCH (a)-[r:T]->(b:B) WHERE b.name = toString('y') RETURN a.name", {"[\"x\"]"}});
  expect_cases_on_both_routes(kGraph, cases);
}

// A condition of literals alone that fails waits for the whole row of a
// walk too: where SQLite joins a walk of one hop into the read, its type and
// property filters are joins of their own that may drop the row after the
// relationship is read. Only the S relationship has f = 0.0 and no
// relationship is of type R.
TEST(FailingConditionAfterJoins, LiteralConditionWaitsForTheWalkFilters) {
  constexpr const char* kWalkGraph = "CREATE (:N {l: 1})-[:S {f: 0.0}]->(:N {l: 2}), (:N {l: 3})-[:T {f: 1.0}]->(:N {l: 4})";
  constexpr const char* kPropertyOfStringError =
      "error: TypeError: InvalidArgumentValue: property access expects a node, relationship, map, or null";
  const std::string w = "WHERE [{name: 1}, 'a'][1].name = 1";
  const std::vector<RouteCase> cases = {
      {"MATCH (a)-[:T|R*1 {f: 0.0}]->(b) " + w + " RETURN a.l", {}},
      {"MATCH (a)-[:T|T*1 {f: 0.0}]->(b) " + w + " RETURN a.l", {}},
      {"MATCH (a)-[:T|R*1..2 {f: 0.0}]->(b) " + w + " RETURN a.l", {}},
      {"MATCH (a)<-[:T|R*1..2 {f: 0.0}]-(b) " + w + " RETURN a.l", {}},
      {"MATCH (a)-[:T|R*1..2 {f: 0.0}]-(b) " + w + " RETURN a.l", {}},
      {"MATCH (a)-[*1 {f: 5.0}]->(b) " + w + " RETURN a.l", {}},
      {"MATCH p = (a)-[:T|R*1 {f: 0.0}]->(b) " + w + " RETURN a.l, length(p)", {}},
      {"MATCH (x:N {l: 1}) MATCH (a)-[:T|R*1 {f: 0.0}]->(b) " + w + " RETURN a.l", {}},
      {"MATCH (x:N {l: 1}), (a)-[:T|R*1 {f: 0.0}]->(b) " + w + " RETURN a.l", {}},
      {"OPTIONAL MATCH (a)-[:T|R*1 {f: 0.0}]->(b) " + w + " RETURN a.l", {"[null]"}},
      // A row reaches the condition: it raises.
      {"MATCH (a)-[:T|S*1 {f: 0.0}]->(b) " + w + " RETURN a.l", {kPropertyOfStringError}},
  };
  expect_cases_on_both_routes(kWalkGraph, cases);
}

}  // namespace
}  // namespace zarn_test
