// A node or relationship returned on many rows is the same value on each of
// them, as it stands when the statement returns it: after writes of the same
// statement, after another entity is deleted, null where an OPTIONAL MATCH
// bound nothing, and inside lists, maps and collected lists. Both read
// routes agree.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bulk_write_switch.h"
#include "memory_db_test.h"

namespace repeated_entity_values_test {

using Cells = std::vector<std::string>;

constexpr const char* kGraph = "CREATE (:P {x: 1, v: 3})-[:R {w: 7}]->(:P {x: 2, v: 4}), (:Q {x: 3})";

// A node as a column returns it, and as an element of a list or map (members
// sorted).
std::string node_cell(int id, const std::string& properties) {
  const std::string n = std::to_string(id);
  return R"(json:{"identity":)" + n + R"(,"labels":["P"],"properties":)" + properties + R"(,"elementId":")" + n + R"("})";
}
std::string node(int id, const std::string& properties) {
  const std::string n = std::to_string(id);
  return R"({"elementId":")" + n + R"(","identity":)" + n + R"(,"labels":["P"],"properties":)" + properties + "}";
}

const std::string kP1 = node(1, R"({"v":3,"x":1})");
const std::string kP2 = node(2, R"({"v":4,"x":2})");
const std::string kR = R"({"elementId":"1","end":2,"identity":1,"properties":{"w":7},"start":1,"type":"R"})";
const std::string kRCell = R"(json:{"identity":1,"start":1,"end":2,"type":"R","properties":{"w":7},"elementId":"1"})";

std::string json(const std::string& text) { return "json:" + text; }

struct Case {
  const char* statement;
  Cells expected;
};

// Each case runs on a fresh graph per route, since some of them write.
TEST(RepeatedEntityValues, EveryRowCarriesTheEntityAsReturned) {
  const std::string p1 = node_cell(1, R"({"v":3,"x":1})");
  const std::string p2 = node_cell(2, R"({"v":4,"x":2})");
  const std::string c1 = node_cell(1, R"({"c":2,"v":3,"x":1})");
  const std::string c2 = node_cell(2, R"({"c":2,"v":4,"x":2})");
  const std::string v1 = node_cell(1, R"({"v":20,"x":1})");
  const std::string v2 = node_cell(2, R"({"v":20,"x":2})");
  const std::string z1 = node(1, R"({"v":0,"x":1})");
  const Case cases[] = {
      {"MATCH (a:P), (b:P) RETURN a.x, b ORDER BY a.x, b.x", {"int:1", p1, "int:1", p2, "int:2", p1, "int:2", p2}},
      {"MATCH (a:P), (b:P) SET a.c = coalesce(a.c, 0) + 1 RETURN a, b ORDER BY a.x, b.x",
       {c1, c1, c1, c2, c2, c1, c2, c2}},
      {"MATCH (a:P), (b:P) WITH a, b ORDER BY a.x, b.x SET b.v = a.x * 10 RETURN b.x, b",
       {"int:1", v1, "int:2", v2, "int:1", v1, "int:2", v2}},
      {"MATCH (a:P), (q:Q) DETACH DELETE q RETURN a ORDER BY a.x", {p1, p2}},
      {"MATCH (a) OPTIONAL MATCH (a)-[r:R]->(b) RETURN a.x, r, b ORDER BY a.x",
       {"int:1", kRCell, p2, "int:2", "null", "null", "int:3", "null", "null"}},
      {"MATCH (a) OPTIONAL MATCH (a)-[r:R]->(b) RETURN a.x, [r, b] ORDER BY a.x",
       {"int:1", json("[" + kR + "," + kP2 + "]"), "int:2", "json:[null,null]", "int:3", "json:[null,null]"}},
      {"MATCH (a:P)-[r]->(b) UNWIND [1, 2] AS i RETURN i, [a, r], {n: b} ORDER BY i",
       {"int:1", json("[" + kP1 + "," + kR + "]"), json(R"({"n":)" + kP2 + "}"), "int:2",
        json("[" + kP1 + "," + kR + "]"), json(R"({"n":)" + kP2 + "}")}},
      {"MATCH (a:P {x: 1}), (b:P) WITH a, b, [a, b] AS l SET a.v = 0 RETURN l, a ORDER BY b.x",
       {json("[" + z1 + "," + z1 + "]"), node_cell(1, R"({"v":0,"x":1})"), json("[" + z1 + "," + kP2 + "]"),
        node_cell(1, R"({"v":0,"x":1})")}},
      {"MATCH (a:P), (b:P) RETURN b.x, collect(a) ORDER BY b.x",
       {"int:1", json("[" + kP1 + "," + kP2 + "]"), "int:2", json("[" + kP1 + "," + kP2 + "]")}},
  };
  for (const Case& c : cases) {
    for (const char* route : {"1", "0"}) {
      zarn_test::SwitchedDb db(zarn_test::kReadFastPathSwitch, route, kGraph);
      EXPECT_EQ(db.cells(c.statement), c.expected) << c.statement << " (read fast path " << route << ")";
    }
  }
}

}  // namespace repeated_entity_values_test
