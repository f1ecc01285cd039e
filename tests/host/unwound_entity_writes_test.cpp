// Nodes, relationships and paths unwound from a list (a list literal, a
// collected list, nodes(p), relationships(p)) travel as references to their
// entities; DELETE, SET and REMOVE of them (properties, maps and labels),
// CREATE and MERGE from them, and EXPLAIN of those statements, must resolve
// the references on both write routes.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "bulk_write_switch.h"
#include "explain_texts.h"
#include "memory_db_test.h"

namespace unwound_entity_writes_test {

using Cells = std::vector<std::string>;
using zarn_test::query_cells;
using zarn_test::run_text;
using zarn_test::SwitchScope;

// The k values are distinct, so ordering by k fixes the row order. The :C node has no
// relationship, so patterns that start from the :A node never reach it and its row shows whether a
// write spilled over.
constexpr const char* kGraph = "CREATE (:A {k: 1})-[:R {k: 5}]->(:B {k: 2}), (:C {k: 3})";
// Gives two cells per node, k then x. Null sorts last in ascending order, so a node that lost its
// k moves behind the :C node: after REMOVE e.k the cells begin with int:3.
constexpr const char* kNodes = "MATCH (n) RETURN n.k, n.x ORDER BY n.k";
constexpr const char* kEdges = "MATCH ()-[r]->() RETURN r.k, r.x";
// One row per :T relationship, so a node tied twice would show up twice.
constexpr const char* kTied = "MATCH (x)-[:T]->(:D) RETURN x.k ORDER BY x.k";
constexpr const char* kLabelled = "MATCH (n:L) RETURN n.k ORDER BY n.k";
// Ends in a space because the cases append their next clause directly.
constexpr const char* kCollected = "MATCH (n) WITH collect(n) AS ns UNWIND ns AS m ";

// The statement's own rows are not compared; expected holds the cells of check, row after row, and
// an empty list means check finds no row.
struct WriteCase {
  const char* statement;
  const char* check;
  Cells expected;
};

// EXPLAIN of the statement, then the statement and `check`, on a fresh
// handle holding kGraph, the small-write switch set to `route`.
Cells outcome(const char* route, const WriteCase& c) {
  // Declared before the handle is opened and destroyed after zarn_close, so the switch setting
  // covers the handle's whole life.
  SwitchScope scope(route);
  zarn_db* db = nullptr;
  char* err = nullptr;
  EXPECT_EQ(zarn_open(":memory:", &db, &err), ZARN_OK) << zarn_test::take(err);
  EXPECT_EQ(run_text(db, kGraph), "ok");
  // Explained before the write runs, against the graph as kGraph left it. The rfind from position
  // 0 tests for a prefix, so the word error further inside the text does not count.
  const std::string explained = zarn_test::explained_sql(db, c.statement);
  EXPECT_EQ(explained.rfind("error: ", 0), std::string::npos) << explained;
  const std::string status = run_text(db, c.statement);
  // A failed write skips check and yields one cell with its message, which matches no expected
  // list and so appears in the failure output.
  Cells out = status == "ok" ? query_cells(db, c.check) : Cells{"error: " + status};
  zarn_close(db);
  return out;
}

TEST(UnwoundEntityWrites, WritesResolveUnwoundReferences) {
  // For example, e.x = e.k + 1 over [a, b] gives 1,2 and 2,3 and leaves 3,null. With [a, r] and
  // SET m = {x: 4} the map replaces the properties of a, so its k is gone and its row sorts last
  // as null,4.
  const WriteCase cases[] = {
      {"MATCH (a:A)-[r]->(b) UNWIND [a, b] AS x DETACH DELETE x", kNodes, {"int:3", "null"}},
      {"MATCH (a:A)-[r]->(b) UNWIND [r] AS x DELETE x", kEdges, {}},
      {"MATCH p = (:A)-->() UNWIND nodes(p) AS n DETACH DELETE n", kNodes, {"int:3", "null"}},
      {"MATCH p = (:A)-->() UNWIND relationships(p) AS x DELETE x", kEdges, {}},
      {"MATCH p = (:A)-->() UNWIND [p] AS x DETACH DELETE x", kNodes, {"int:3", "null"}},
      {"MATCH (a:A)-[r]->(b) UNWIND [a, b] AS e SET e.x = e.k + 1",
       kNodes,
       {"int:1", "int:2", "int:2", "int:3", "int:3", "null"}},
      {"MATCH (a:A)-[r]->(b) UNWIND [r] AS e SET e.x = e['k'] * 2", kEdges, {"int:5", "int:10"}},
      {"MATCH p = (:A)-->() UNWIND relationships(p) AS e SET e.x = size(keys(e))", kEdges, {"int:5", "int:1"}},
      {"MATCH p = (:A)-->() UNWIND nodes(p) AS e REMOVE e.k", kNodes, {"int:3", "null", "null", "null", "null", "null"}},
      {"MATCH (a:A) UNWIND [a] AS x CREATE (x)-[:T]->(:D)", kTied, {"int:1"}},
      {"MATCH (a:A) WITH [a] AS xs UNWIND xs AS x CREATE (x)-[:T]->(:D)", kTied, {"int:1"}},
      {"MATCH p = (:A)-->() UNWIND nodes(p) AS x MERGE (x)-[:T]->(:D)", kTied, {"int:1", "int:2"}},
      // Maps and labels: each row writes the kind of entity its value holds.
      {"MATCH (n) WITH collect(n) AS ns UNWIND ns AS m SET m += {x: 7}",
       kNodes,
       {"int:1", "int:7", "int:2", "int:7", "int:3", "int:7"}},
      {"MATCH (a:A)-[r]->(b) UNWIND [a, r] AS m SET m = {x: 4}",
       kNodes,
       {"int:2", "null", "int:3", "null", "null", "int:4"}},
      {"MATCH (a:A)-[r]->(b) UNWIND [r, b] AS m SET m += {x: 6}", kEdges, {"int:5", "int:6"}},
      {"MATCH (n) WITH collect(n) AS ns UNWIND ns AS m SET m:L", kLabelled, {"int:1", "int:2", "int:3"}},
      {"MATCH (a:A)-[r]->(b) UNWIND [r, b] AS m SET m:L", kLabelled, {"int:2"}},
      {"MATCH (n) WITH collect(n) AS ns UNWIND ns AS m REMOVE m:A", "MATCH (n:A) RETURN n.k", {}},
      // A pattern names the unwound node: each row counts its own matches.
      {"MATCH (n) WITH collect(n) AS ns UNWIND ns AS m SET m.x = size([(m)-->(y) | y]) + size([(m)<--(y) | y])",
       kNodes,
       {"int:1", "int:1", "int:2", "int:1", "int:3", "int:0"}},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.statement);
    for (const char* route : {"1", "0"}) {
      SCOPED_TRACE(route);
      EXPECT_EQ(outcome(route, c), c.expected);
    }
  }
}

// Here the cells come from the statement's own RETURN, so a row still carrying the values from
// before the write would fail.
TEST(UnwoundEntityWrites, RowsReturnedAfterTheWritesShowTheWrittenState) {
  const std::pair<std::string, Cells> cases[] = {
      {std::string(kCollected) + "SET m += {x: 7} RETURN m.k, m.x ORDER BY m.k",
       {"int:1", "int:7", "int:2", "int:7", "int:3", "int:7"}},
      {std::string(kCollected) + "SET m:L RETURN labels(m) ORDER BY m.k",
       {"json:[\"A\",\"L\"]", "json:[\"B\",\"L\"]", "json:[\"C\",\"L\"]"}},
  };
  for (const auto& [statement, expected] : cases) {
    SCOPED_TRACE(statement);
    for (const char* route : {"1", "0"}) {
      SCOPED_TRACE(route);
      // Built anew for each route, so the second route does not start from a graph the first has
      // already written.
      zarn_test::SwitchedDb db(zarn_test::kSmallWriteSwitch, route, kGraph);
      EXPECT_EQ(db.cells(statement), expected);
    }
  }
}

TEST(UnwoundEntityWrites, ReadsOfUnwoundReferencesAgreeOnBothReadRoutes) {
  for (const char* route : {"1", "0"}) {
    SCOPED_TRACE(route);
    zarn_test::SwitchedDb db(zarn_test::kReadFastPathSwitch, route, kGraph);
    // One source row is unwound, so the cells follow the list order a, r, b with k 1, 5, 2. The
    // parentheses keep the macro from splitting its arguments at the commas inside the braces.
    EXPECT_EQ(db.cells("MATCH (a:A)-[r]->(b) UNWIND [a, r, b] AS e RETURN e['k'], keys(e)"),
              (Cells{"int:1", "json:[\"k\"]", "int:5", "json:[\"k\"]", "int:2", "json:[\"k\"]"}));
  }
}

}  // namespace unwound_entity_writes_test
