// The items of one SET clause (or of a MERGE's ON MATCH) apply row by row:
// each row's items in order, each reading what the rows and items before it
// wrote, also when an entity is bound in several rows, directly or through
// a row value (an element of a list, of a path, another name). Separate SET
// clauses apply one after the other over all rows.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bulk_write_switch.h"
#include "memory_db_test.h"

namespace set_row_order_test {

using Cells = std::vector<std::string>;

struct OrderCase {
  const char* setup;
  const char* statement;
  const char* check;
  Cells expected;
};

constexpr const char* kNode = "CREATE (:N {a: 1})";
constexpr const char* kNodeCheck = "MATCH (n:N) RETURN n.a, n.b, n.hist";
constexpr const char* kEdge = "CREATE (:N)-[:R {a: 1}]->(:N)";

const OrderCase kCases[] = {
    {kNode, "UNWIND [10, 20] AS x MATCH (n:N) SET n.a = n.a + x, n.hist = coalesce(n.hist, []) + [n.a]", kNodeCheck,
     {"int:31", "null", "json:[11,31]"}},
    {kNode, "UNWIND [10, 20] AS x MATCH (n:N) SET n.a = n.a + x SET n.hist = coalesce(n.hist, []) + [n.a]",
     kNodeCheck, {"int:31", "null", "json:[31,31]"}},
    {kNode, "UNWIND [10, 20] AS x MATCH (n:N) SET n.b = n.a, n.a = n.a + x", kNodeCheck, {"int:31", "int:11", "null"}},
    {kNode, "MATCH (n:N) SET n.a = n.a + 1, n.b = n.a * 10", kNodeCheck, {"int:2", "int:20", "null"}},
    {kEdge, "UNWIND [1, 2] AS x MATCH ()-[r:R]->() SET r.a = r.a + x, r.log = coalesce(r.log, '') + toString(r.a)",
     "MATCH ()-[r:R]->() RETURN r.a, r.log", {"int:4", "text:24"}},
    {kNode, "UNWIND [10, 20] AS x MERGE (n:N) ON MATCH SET n.a = n.a + x, n.hist = coalesce(n.hist, []) + [n.a]",
     kNodeCheck, {"int:31", "null", "json:[11,31]"}},
};

TEST(SetRowOrder, ItemsOfOneClauseApplyRowByRow) {
  for (const OrderCase& c : kCases) {
    SCOPED_TRACE(c.statement);
    for (const char* route : {"1", "0"}) {
      SCOPED_TRACE(route);
      zarn_test::SwitchedDb db(zarn_test::kSmallWriteSwitch, route, c.setup);
      EXPECT_EQ(db.run(c.statement), "ok");
      EXPECT_EQ(db.cells(c.check), c.expected);
    }
    zarn_test::expect_routes_agree({c.statement, c.setup, c.statement, nullptr});
  }
}

// Rows that reach one entity through row values, or read what other rows
// write: the statement must leave the graph, and the graph-shape counts,
// that its rows leave when run one statement each.
struct SharedEntityCase {
  const char* setup;
  const char* statement;
  const char* one_by_one;  // the same writes, one statement per row
  Cells returned;          // the statement's rows, after all its writes
  const char* check;
  Cells expected;
};

constexpr const char* kCounter = "CREATE (:C {c: 0})";
constexpr const char* kCounterCheck = "MATCH (n:C) RETURN labels(n), n.c, n.d";
constexpr const char* kOnce = "MATCH (n:C) SET n.c = n.c + 1";
constexpr const char* kTwice = "MATCH (n:C) SET n.c = n.c + 1; MATCH (n:C) SET n.c = n.c + 1";
const Cells kTwo{"json:[\"C\"]", "int:2", "null"};

const SharedEntityCase kSharedEntityCases[] = {
    {kCounter, "MATCH (n:C) UNWIND [n, n] AS m SET m.c = m.c + 1 RETURN m.c", kTwice, {"int:2", "int:2"},
     kCounterCheck, kTwo},
    {kCounter, "UNWIND [1, 2] AS i MATCH (n:C) SET n.c = n.c + 1 RETURN n.c", kTwice, {"int:2", "int:2"},
     kCounterCheck, kTwo},
    {kCounter, "MATCH (n:C) UNWIND [n, n] AS m SET n.c = m.c + 1", kTwice, {}, kCounterCheck, kTwo},
    {kCounter, "MATCH (n:C) UNWIND [n, n] AS m SET m.c = n.c + 1", kTwice, {}, kCounterCheck, kTwo},
    {kCounter, "MATCH (n:C) WITH collect(n) + collect(n) AS ns UNWIND ns AS m SET m.c = m.c + 1", kTwice, {},
     kCounterCheck, kTwo},
    {kCounter, "MATCH (n:C) WITH [n] AS ns UNWIND [1, 2] AS i WITH ns[0] AS m SET m.c = m.c + 1", kTwice, {},
     kCounterCheck, kTwo},
    {kCounter, "MATCH (n:C) WITH n, [n] AS ns UNWIND [1, 2] AS i SET n.c = ns[0].c + 1", kTwice, {}, kCounterCheck,
     kTwo},
    {kCounter, "MATCH (n:C) UNWIND [n, n] AS m SET m.c = m['c'] + 1", kTwice, {}, kCounterCheck, kTwo},
    {kCounter, "MATCH (n:C) WITH n, n AS m SET n.c = n.c + 1, m.c = m.c + 1", kTwice, {}, kCounterCheck, kTwo},
    {kCounter, "MATCH (n:C) UNWIND [n, n] AS m MERGE (x:C) ON MATCH SET m.c = m.c + 1", kTwice, {}, kCounterCheck,
     kTwo},
    // Two names of one node in one clause: each property is counted once.
    {kCounter, "MATCH (n:C) UNWIND [1, 2] AS i WITH n, n AS m SET n.d = n.c, m.c = null",
     "MATCH (n:C) SET n.d = n.c, n.c = null; MATCH (n:C) SET n.d = n.c, n.c = null", {}, kCounterCheck,
     {"json:[\"C\"]", "null", "null"}},
    {"CREATE (:C)-[:R {c: 0}]->(:D)", "MATCH ()-[r:R]->() UNWIND [r, r, r] AS s SET s.c = s.c + 1 RETURN s.c",
     "MATCH ()-[r:R]->() SET r.c = r.c + 1; MATCH ()-[r:R]->() SET r.c = r.c + 1; "
     "MATCH ()-[r:R]->() SET r.c = r.c + 1",
     {"int:3", "int:3", "int:3"}, "MATCH ()-[r:R]->() RETURN r.c", {"int:3"}},
    {"CREATE (:C {c: 0})-[:R]->(:D {c: 0})-[:R]->(:E {c: 0})",
     "MATCH p = (:C)-[:R*1..2]->() UNWIND nodes(p) AS m SET m.c = m.c + 1",
     "MATCH (n:C) SET n.c = n.c + 1; MATCH (n:D) SET n.c = n.c + 1; MATCH (n:C) SET n.c = n.c + 1; "
     "MATCH (n:D) SET n.c = n.c + 1; MATCH (n:E) SET n.c = n.c + 1",
     {}, "MATCH (n) RETURN n.c ORDER BY id(n)", {"int:2", "int:2", "int:1"}},
    // A map's entries read the entity as it was before the map is written.
    {kCounter, "MATCH (n:C) UNWIND [n, n] AS m SET m += {c: m.c + 1, d: m.c}",
     "MATCH (n:C) SET n.d = n.c, n.c = n.c + 1; MATCH (n:C) SET n.d = n.c, n.c = n.c + 1", {}, kCounterCheck,
     {"json:[\"C\"]", "int:2", "int:1"}},
    {"CREATE (:C {c: 0, d: 5})", "MATCH (n:C) UNWIND [n, n] AS m SET m = {c: m.c + 1}",
     "MATCH (n:C) SET n.c = n.c + 1 REMOVE n.d; MATCH (n:C) SET n.c = n.c + 1", {}, kCounterCheck, kTwo},
    // A removal among the items: the second row reads what the first removed.
    {kCounter, "MATCH (n:C) UNWIND [n, n] AS m SET m.d = m.c + 1, m.c = null",
     "MATCH (n:C) SET n.d = n.c + 1, n.c = null; MATCH (n:C) SET n.d = n.c + 1, n.c = null", {}, kCounterCheck,
     {"json:[\"C\"]", "null", "null"}},
    {kCounter, "MATCH (n:C) UNWIND [n, n] AS m SET m.c = size(labels(m)), m:L",
     "MATCH (n:C) SET n.c = size(labels(n)), n:L; MATCH (n:C) SET n.c = size(labels(n)), n:L", {}, kCounterCheck,
     {"json:[\"C\",\"L\"]", "int:2", "null"}},
    // The removal a SET clause writes first belongs to its rows, not to the
    // REMOVE clause before it: the second row removes what the first wrote.
    {"CREATE (:C {k: 1, b: 0}), (:C {k: 2, b: 0})",
     "MATCH (n:C), (m:C) WHERE n <> m WITH n, m ORDER BY n.k REMOVE n.x SET n.b = null, m.b = 1",
     "MATCH (n:C {k: 1}), (m:C {k: 2}) SET n.b = null, m.b = 1; "
     "MATCH (n:C {k: 2}), (m:C {k: 1}) SET n.b = null, m.b = 1",
     {}, "MATCH (n:C) RETURN n.b ORDER BY n.k", {"int:1", "null"}},
    // Different nodes, each reading the one the other row writes.
    {"CREATE (:C {c: 1, k: 1}), (:C {c: 10, k: 2})",
     "MATCH (a:C), (b:C) WHERE a <> b WITH a, b ORDER BY a.k SET a.c = b.c + 1",
     "MATCH (a:C {k: 1}), (b:C {k: 2}) SET a.c = b.c + 1; MATCH (a:C {k: 2}), (b:C {k: 1}) SET a.c = b.c + 1", {},
     "MATCH (n:C) RETURN n.c ORDER BY n.k", {"int:11", "int:12"}},
    // Properties copied from several rows merge; a node copied onto itself
    // keeps its properties.
    {"CREATE (:C {c: 1}), (:S {a: 1}), (:S {b: 2})", "MATCH (n:C), (s:S) SET n += properties(s)",
     "MATCH (n:C), (s:S {a: 1}) SET n += properties(s); MATCH (n:C), (s:S {b: 2}) SET n += properties(s)", {},
     "MATCH (n:C) RETURN properties(n)", {"json:{\"a\":1,\"b\":2,\"c\":1}"}},
    {"CREATE (:C {c: 1, d: 2})", "MATCH (n:C) SET n = properties(n)", "MATCH (n:C) SET n.c = 1", {},
     "MATCH (n:C) RETURN properties(n)", {"json:{\"c\":1,\"d\":2}"}},
};

TEST(SetRowOrder, RowsSharingAnEntityApplyInOrder) {
  for (const SharedEntityCase& c : kSharedEntityCases) {
    SCOPED_TRACE(c.statement);
    for (const char* route : {"1", "0"}) {
      SCOPED_TRACE(route);
      {
        zarn_test::SwitchedDb db(zarn_test::kSmallWriteSwitch, route, c.setup);
        if (c.returned.empty()) {
          EXPECT_EQ(db.run(c.statement), "ok");
        } else {
          EXPECT_EQ(db.cells(c.statement), c.returned);
        }
        EXPECT_EQ(db.cells(c.check), c.expected);
      }
      const zarn_test::BulkSwitchOutcome together = zarn_test::run_case(route, c.setup, c.statement, nullptr);
      const zarn_test::BulkSwitchOutcome one_by_one = zarn_test::run_case(route, c.setup, c.one_by_one, nullptr);
      EXPECT_EQ(together.status, "ok");
      EXPECT_EQ(together.graph, one_by_one.graph);
      EXPECT_EQ(together.edges, one_by_one.edges);
      EXPECT_EQ(together.shape, one_by_one.shape);
    }
  }
}

}  // namespace set_row_order_test
