// A variable-length relationship is a list of relationships: a property read
// of it (r.k) fails as a property read of any list does, wherever the
// projection reads it, and gives null where OPTIONAL MATCH bound no list.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bulk_write_switch.h"
#include "memory_db_test.h"

namespace {

using zarn_test::cells_on_both_read_routes;
using zarn_test::MemoryDbTest;

constexpr const char* kListRead =
    "error: TypeError: InvalidArgumentValue: property access expects a node, relationship, map, or null";

class VarLengthListProperties : public MemoryDbTest {};

TEST_F(VarLengthListProperties, ReadsFailAsListReadsOnEveryRoute) {
  ASSERT_EQ(run("CREATE (:A {k: 1})-[:R {k: 2}]->(:B)-[:R {k: 3}]->(:C)"), "ok");
  struct Case {
    const char* query;
    std::vector<std::string> cells;
  };
  const std::vector<Case> cases = {
      {"MATCH (n:A)-[r*1..2]->(m) RETURN n.k, r.k", {kListRead}},
      {"MATCH (n:A)-[r*1..2]->(m) WITH n, r.k AS y RETURN n.k, y", {kListRead}},
      {"MATCH (n:A)-[r*1..2]->(m) RETURN r.k + 1", {kListRead}},
      {"MATCH (n:A)-[r*1..2]->(m) RETURN collect(r.k)", {kListRead}},
      {"MATCH (n:A)-[r*1..2]->(m) RETURN n.k ORDER BY r.k", {kListRead}},
      {"MATCH (n:A)-[r*1..2]->(m) WHERE r.k = 2 RETURN n.k", {kListRead}},
      // No list, no failure; the list's elements have their properties.
      {"OPTIONAL MATCH (n:C)-[r*1..2]->(m) RETURN r.k", {"null"}},
      {"MATCH (n:A)-[r*1..2]->(m) RETURN [x IN r | x.k] AS ks ORDER BY size(ks)", {"json:[2]", "json:[2,3]"}},
      {"MATCH (n:A)-[r*1..2]->(m) RETURN r[-1].k AS k ORDER BY k", {"int:2", "int:3"}},
  };
  for (const Case& c : cases) EXPECT_EQ(cells_on_both_read_routes(db_, c.query), c.cells) << c.query;
}

}  // namespace
