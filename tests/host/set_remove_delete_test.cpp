// SET, REMOVE and DELETE end to end: statements run through the C interface
// and the graph they leave, read back with Cypher and with raw SQL.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env_scope.h"
#include "raw_sqlite.h"
#include "owned_text.h"
#include "table_cells.h"
#include "zarn.h"

namespace set_remove_delete_test {

using Cells = std::vector<std::string>;
using zarn_test::RawDb;
using zarn_test::ScratchDir;
using zarn_test::table_cells;

// Gives each test its own database file. A file is used rather than an in-memory database because
// raw() reads the same graph through a separate SQLite connection.
class SetRemoveDeleteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.file("g.db");
    open();
  }
  void TearDown() override { zarn_close(db_); }
  // Overwrites db_, so an earlier handle has to be closed first, as raw() does.
  void open() {
    char* err = nullptr;
    ASSERT_EQ(zarn_open(path_.c_str(), &db_, &err), ZARN_OK) << zarn_test::take(err);
  }

  // Every cell of the statement's table, or {"error: <message>"}.
  Cells cells(const std::string& cypher) {
    char* err = nullptr;
    zarn_table* table = nullptr;
    // On failure the message becomes a single cell, so a test comparing cells shows the error text
    // in its output.
    if (zarn_exec_one(db_, cypher.c_str(), &table, &err) != ZARN_OK) return {"error: " + zarn_test::take(err)};
    Cells out = table_cells(table);
    // The cells were copied out above, so the table can be closed before they are returned.
    zarn_table_close(table);
    return out;
  }
  // For statements whose rows do not matter: gives "ok" or the error text, so one comparison
  // covers both.
  std::string run(const std::string& cypher) {
    char* err = nullptr;
    return zarn_run(db_, cypher.c_str(), &err) == ZARN_OK ? "ok" : zarn_test::take(err);
  }
  // Raw SQL on the file, the handle closed meanwhile.
  std::string raw(const std::string& sql) {
    // Ends with a fresh handle in db_, so no transaction or table from the old handle may be in
    // use across this call. The RawDb is a temporary and is closed at the end of its statement,
    // before open() runs.
    zarn_close(db_);
    std::string rows = RawDb(path_).rows(sql);
    open();
    return rows;
  }

  ScratchDir dir_;
  std::string path_;
  zarn_db* db_ = nullptr;
};

// An empty check means that the statement returns rows itself and those are compared. Otherwise
// the statement only has to succeed, and the rows of check are compared.
struct GraphCase {
  std::string statement;
  std::string check;  // a read of what the statement left
  Cells expected;
};

TEST_F(SetRemoveDeleteTest, WritesAndTheGraphTheyLeave) {
  // All rows run in order on one database, so most use a label of their own. D1 is shared on
  // purpose: deleting r leaves its two nodes, and the next CREATE makes three. SET n = {...} drops
  // c because the map replaces everything, while SET n += {...} keeps c and removes only b, whose
  // new value is null.
  const GraphCase cases[] = {
      {"CREATE (n:A) SET n.x = 1, n:B RETURN n.x, labels(n)", "", {"int:1", "json:[\"A\",\"B\"]"}},
      {"UNWIND [1, 2] AS v CREATE (n:T) SET n.v = v", "MATCH (n:T) RETURN n.v ORDER BY n.v", {"int:1", "int:2"}},
      {"CREATE (n:S1) SET n.x = 1, n.x = 2", "MATCH (n:S1) RETURN n.x", {"int:2"}},
      {"CREATE (n:S2 {a: 0, c: 3}) SET n = {a: 1, b: null}", "MATCH (n:S2) RETURN properties(n)",
       {"json:{\"a\":1}"}},
      {"CREATE (n:S3 {a: 0, b: 5, c: 3}) SET n += {a: 1, b: null}", "MATCH (n:S3) RETURN properties(n)",
       {"json:{\"a\":1,\"c\":3}"}},
      {"CREATE (n:S4 {x: 1, y: 2, z: 3}) SET n.x = null REMOVE n.y", "MATCH (n:S4) RETURN properties(n)",
       {"json:{\"z\":3}"}},
      {"CREATE (n:S5 {x: 1}) SET n.x = 1.0", "MATCH (n:S5) RETURN n.x", {"float:1.000000"}},
      {"UNWIND [{a: 1, b: null}] AS m CREATE (n:S6 {b: 2, c: 3}) SET n += m", "MATCH (n:S6) RETURN properties(n)",
       {"json:{\"a\":1,\"c\":3}"}},
      {"CREATE (a:S7)-[r:T]->(b) SET r.w = 2 RETURN r.w", "", {"int:2"}},
      {"CREATE (n:X) DELETE n", "MATCH (n:X) RETURN count(n) AS c", {"int:0"}},
      {"CREATE (a:D1)-[r:R1]->(b:D1) DELETE r", "MATCH (a:D1)-[r]->(b) RETURN count(r) AS c", {"int:0"}},
      {"CREATE (a:D1)", "MATCH (n:D1) RETURN count(n) AS c", {"int:3"}},
      {"CREATE (a:D2)-[:R2]->(b:D2) DETACH DELETE a, b", "MATCH (n:D2) RETURN count(n) AS c", {"int:0"}},
  };
  for (const GraphCase& c : cases) {
    if (c.check.empty()) {
      EXPECT_EQ(cells(c.statement), c.expected) << c.statement;
      continue;
    }
    EXPECT_EQ(run(c.statement), "ok") << c.statement;
    EXPECT_EQ(cells(c.check), c.expected) << c.statement;
  }
}

// Label groups and graph-shape counts follow SET, REMOVE and DELETE.
TEST_F(SetRemoveDeleteTest, LabelGroupsAndCounts) {
  // The three statements leave four nodes: two with label A, one without labels, and one that
  // moved from A to B while its k changed from text to integer.
  ASSERT_EQ(run("CREATE (a:A {k: 1})-[:R {w: 1}]->(b:A)"), "ok");
  ASSERT_EQ(run("CREATE (n:A) REMOVE n:A"), "ok");
  ASSERT_EQ(run("CREATE (n:A {k: 'x'}) SET n:B REMOVE n:A SET n.k = 2"), "ok");
  // A signature is built from label ids, so A gives "1", B gives "2" and no labels gives the empty
  // string.
  EXPECT_EQ(raw("SELECT lg.signature, lg.labels_json FROM node n JOIN label_group lg ON lg.id = n.label_group_id "
                "ORDER BY n.id"),
            "1|[\"A\"],1|[\"A\"],|[],2|[\"B\"]");
  // Puts three count tables into one list with the kind in the first column, and sorting by both
  // columns makes the text stable. LEFT JOIN with COALESCE keeps the scope that has no label and
  // shows it as "-".
  const std::string counts =
      "SELECT 'node', COALESCE(l.type, '-'), owner_count FROM graph_shape_node_scope s "
      "LEFT JOIN label_type l ON l.id = s.label_id UNION ALL "
      "SELECT 'prop', COALESCE(l.type, '-') || '.' || g.storage_class, present_count FROM graph_shape_node_property g "
      "LEFT JOIN label_type l ON l.id = g.label_id UNION ALL "
      "SELECT 'edge', source_label_id || '>' || target_label_id, owner_count FROM graph_shape_edge_scope "
      "ORDER BY 1, 2";
  // The fourth node had a text k under A before it changed. No A.text entry may remain, and its
  // integer k has to be counted under B only.
  EXPECT_EQ(raw(counts), "edge|1>1|1,node|-|1,node|A|2,node|B|1,prop|A.integer|1,prop|B.integer|1");
  ASSERT_EQ(run("CREATE (a:A)-[:R]->(b:B) DETACH DELETE a, b"), "ok");
  // The same text as before: what the CREATE added, the DETACH DELETE in the same statement took
  // away again.
  EXPECT_EQ(raw(counts), "edge|1>1|1,node|-|1,node|A|2,node|B|1,prop|A.integer|1,prop|B.integer|1");
}

TEST_F(SetRemoveDeleteTest, RefusalsAndFailures) {
  // Each message is only part of the full error. In the last case the node still has a
  // relationship, which a plain DELETE refuses to remove.
  const std::pair<std::string, std::string> cases[] = {
      {"CREATE (n), (m) SET n = {a: m.x}", "unsupported Stage4 shape: SET map entry 'a' must be a const value for now"},
      {"CREATE (n) SET m.x = 1", "Unknown variable 'm' in SET"},
      {"UNWIND [null] AS m CREATE (n) SET n += m", "zarn_stage4_set_map_expr_must_be_object"},
      {"CREATE (a:X)-[:R]->(b) DELETE a", "Cannot delete node<"},
  };
  for (const auto& [statement, message] : cases) {
    // A statement that wrongly succeeds gives "ok", which contains none of the messages, so it
    // fails the check too.
    const std::string error = run(statement);
    EXPECT_NE(error.find(message), std::string::npos) << statement << ": " << error;
  }
  // A failed statement leaves none of its writes.
  EXPECT_EQ(cells("MATCH (n) RETURN count(n) AS c"), Cells{"int:0"});
}

// size() of a pattern comprehension in a SET value counts each row's
// matches of the pattern, on both write routes.
TEST_F(SetRemoveDeleteTest, SetValuesCountPatternMatches) {
  for (const char* route : {"1", "0"}) {
    SCOPED_TRACE(route);
    zarn_test::EnvScope scope(zarn_test::kSmallWriteSwitch, route);
    // Clears what the previous pass left, so both routes start from the same graph.
    ASSERT_EQ(run("MATCH (n) DETACH DELETE n"), "ok");
    // Node 1 has two R relationships and node 2 has one S relationship, with three B nodes in all.
    ASSERT_EQ(run("CREATE (a:A {k: 1})-[:R]->(:B), (a)-[:R]->(:B), (:A {k: 2})-[:S]->(:B)"), "ok");
    EXPECT_EQ(run("MATCH (a:A) SET a.s = size([(a)-[:R]->(q) | q])"), "ok");
    // c is 3, the number of B nodes, and the untyped pattern finds the one S relationship of node
    // 2, so t becomes 1 + 3 = 4.
    EXPECT_EQ(run("MATCH (b:B) WITH count(b) AS c MERGE (a:A {k: 2}) ON MATCH SET a.t = size([(a)-->() | 1]) + c"),
              "ok");
    // Node 2 gets s = 0 rather than null because its S relationship does not match R. Node 1 was
    // never merged, so its t is null.
    EXPECT_EQ(cells("MATCH (a:A) RETURN a.k, a.s, a.t ORDER BY a.k"),
              (Cells{"int:1", "int:2", "null", "int:2", "int:0", "int:4"}));
  }
}

// In a host transaction a failed statement takes back its own writes only.
TEST_F(SetRemoveDeleteTest, FailedStatementInHostTransaction) {
  zarn_tx* tx = nullptr;
  ASSERT_EQ(zarn_tx_begin(db_, &tx, nullptr), ZARN_OK);
  char* err = nullptr;
  EXPECT_EQ(zarn_tx_run(tx, "CREATE (:P)", &err), ZARN_OK) << zarn_test::take(err);
  // Fails after creating two nodes and a relationship. Those must go, while the :P node of the
  // statement before stays and the transaction remains usable.
  EXPECT_NE(zarn_tx_run(tx, "CREATE (a:X)-[:R]->(b) DELETE a", &err), ZARN_OK);
  zarn_test::take(err);
  EXPECT_EQ(zarn_tx_run(tx, "CREATE (n:Q) SET n:P REMOVE n:Q RETURN labels(n)", &err), ZARN_OK) << zarn_test::take(err);
  ASSERT_EQ(zarn_tx_commit(tx, nullptr), ZARN_OK);
  // Two cells, one for the first statement and one for the node relabelled from Q to P. A node
  // left by the failed statement would add a third.
  EXPECT_EQ(cells("MATCH (n) RETURN labels(n)"), (Cells{"json:[\"P\"]", "json:[\"P\"]"}));
}

// Keys are data wherever they reach SQL.
TEST_F(SetRemoveDeleteTest, HostileKeyIsData) {
  // If the key were pasted into the SQL text, the DELETE inside it would empty node_property and y
  // would be lost. Reading 5 for both properties shows that the key was stored as a name and y
  // survived.
  ASSERT_EQ(run("CREATE (n:H {y: 5}) SET n.`x; DELETE FROM node_property; --` = n.y"), "ok");
  EXPECT_EQ(cells("MATCH (n:H) RETURN n.`x; DELETE FROM node_property; --`, n.y"), (Cells{"int:5", "int:5"}));
}

}  // namespace set_remove_delete_test
