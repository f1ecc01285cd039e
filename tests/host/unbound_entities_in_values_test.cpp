// A node or relationship an OPTIONAL MATCH left unbound is null wherever it
// goes: inside a list or map literal, nested, collected, carried by WITH,
// on both read routes and in a block that writes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bulk_write_switch.h"
#include "memory_db_test.h"

namespace unbound_entities_in_values_test {

using Cells = std::vector<std::string>;

constexpr const char* kGraph = "CREATE (:A {k: 1})-[:R]->(:B {k: 9}), (:A {k: 2})";

struct ValueCase {
  const char* statement;
  Cells expected;
};

// The unbound neighbour of a:A {k: 2} in every shape of value.
const ValueCase kReads[] = {
    {"MATCH (a:A {k: 2}) OPTIONAL MATCH (a)-->(b) RETURN [b], {m: b}, [[b], [a.k]]",
     {"json:[null]", "json:{\"m\":null}", "json:[[null],[2]]"}},
    {"MATCH (a:A {k: 2}) OPTIONAL MATCH (a)-[r]->(b) RETURN [r, b], {m: r, n: b}",
     {"json:[null,null]", "json:{\"m\":null,\"n\":null}"}},
    {"MATCH (a:A) OPTIONAL MATCH (a)-->(b) RETURN a.k, [b][0] IS NULL, {m: b}.m IS NULL, [[b]][0][0] IS NULL "
     "ORDER BY a.k",
     {"int:1", "bool:false", "bool:false", "bool:false", "int:2", "bool:true", "bool:true", "bool:true"}},
    {"MATCH (a:A) OPTIONAL MATCH (a)-->(b) WITH collect([a, b]) AS pairs "
     "RETURN size([p IN pairs WHERE p[1] IS NULL]), size([p IN pairs WHERE p[1] IS NOT NULL])",
     {"int:1", "int:1"}},
    {"MATCH (a:A) OPTIONAL MATCH (a)-->(b) WITH a, [b] AS l RETURN a.k, l[0] IS NULL, size(l) ORDER BY a.k",
     {"int:1", "bool:false", "int:1", "int:2", "bool:true", "int:1"}},
    {"MATCH (a:A) OPTIONAL MATCH (a)-->(b) UNWIND [b] AS x RETURN a.k, x IS NULL ORDER BY a.k",
     {"int:1", "bool:false", "int:2", "bool:true"}},
};

TEST(UnboundEntitiesInValues, AreNullInListsAndMapsOnBothReadRoutes) {
  zarn_db* db = nullptr;
  char* err = nullptr;
  ASSERT_EQ(zarn_open(":memory:", &db, &err), ZARN_OK) << zarn_test::take(err);
  ASSERT_EQ(zarn_test::run_text(db, kGraph), "ok");
  for (const ValueCase& c : kReads) {
    EXPECT_EQ(zarn_test::cells_on_both_read_routes(db, c.statement), c.expected) << c.statement;
  }
  zarn_close(db);
}

// The same values in a block that writes, and stored by it.
TEST(UnboundEntitiesInValues, AreNullInABlockThatWrites) {
  const ValueCase cases[] = {
      {"MATCH (a:A {k: 2}) OPTIONAL MATCH (a)-->(b) CREATE (:Log) RETURN [b], {m: b}, [[b]][0][0] IS NULL",
       {"json:[null]", "json:{\"m\":null}", "bool:true"}},
      {"MATCH (a:A) OPTIONAL MATCH (a)-->(b) SET a.seen = true WITH collect([a.k, b]) AS pairs "
       "RETURN size([p IN pairs WHERE p[1] IS NULL])",
       {"int:1"}},
      {"MATCH (a:A {k: 2}) OPTIONAL MATCH (a)-->(b) WITH a, [b] AS l SET a.n = l[0] IS NULL RETURN a.n",
       {"bool:true"}},
  };
  for (const char* small_writes : {"on", "off"}) {
    for (const ValueCase& c : cases) {
      zarn_test::SwitchedDb db(zarn_test::kSmallWriteSwitch, small_writes, kGraph);
      EXPECT_EQ(db.cells(c.statement), c.expected) << c.statement << " (small writes " << small_writes << ")";
    }
  }
}

}  // namespace unbound_entities_in_values_test
