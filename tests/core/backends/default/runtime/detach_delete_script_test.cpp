// The DETACH DELETE script over a table of node ids: every touching
// relationship removed once, the graph-shape counters decremented exactly,
// the work tables gone afterwards, the dirty-mark batch only with indexes.
#include "core/backends/default/runtime/detach_delete_script.h"

#include <gtest/gtest.h>

#include <string>

#include "base/sqlite_handle.h"
#include "core/database.h"
#include "core/statement_stream.h"

namespace zarn::runtime::detach_delete_script_test {

class DetachDeleteScriptTest : public ::testing::Test {
 protected:
  void run(const char* cypher) {
    auto stream = exec_start(database_, cypher, {});
    run_stream(*stream);
  }
  std::int64_t count(const std::string& sql) { return sqlite::query_int(database_.connection(), sql); }
  // Deletes the nodes the SELECT of node ids names.
  void detach_delete(const std::string& node_ids_sql) {
    sqlite3* db = database_.connection();
    sqlite::exec_batch(db, "BEGIN IMMEDIATE;");
    // The script expects the id table to be filled beforehand. node_id is the primary key, so the
    // SELECT must name a node only once; a repeated id fails the insert.
    sqlite::exec_batch(db, ("CREATE TEMP TABLE __zarn_detach_delete_nodes(node_id INTEGER PRIMARY KEY);"
                            "INSERT INTO __zarn_detach_delete_nodes(node_id) " +
                            node_ids_sql + ";")
                               .c_str());
    // The batches run in the order given and inside one transaction, so that the deletes and the
    // counter changes are committed together. The empty text means that no dirty marks are
    // written.
    for (const std::string& batch : detach_delete_script(detach_delete_node_delta_sql(), "")) {
      sqlite::exec_batch(db, batch.c_str());
    }
    sqlite::exec_batch(db, "COMMIT;");
  }
  // Whether the counters equal a recount of the graph.
  void expect_counters_exact() {
    // A node counts once for each of its labels, and the left joins keep one row for a node
    // without labels. A relationship counts once for each pair of a start label and an end label:
    // from a node with A and B to one with B that is 2, and a loop on the first is 2 * 2 = 4. Only
    // the totals are compared, not the single rows. The coalesce turns the null sum of an empty
    // table into 0.
    EXPECT_EQ(count("SELECT coalesce(sum(owner_count), 0) FROM graph_shape_edge_scope"),
              count("SELECT count(*) FROM edge e JOIN node s ON s.id = e.from_node JOIN node t ON t.id = e.to_node "
                    "LEFT JOIN label_group_member a ON a.group_id = s.label_group_id "
                    "LEFT JOIN label_group_member b ON b.group_id = t.label_group_id"));
    EXPECT_EQ(count("SELECT coalesce(sum(owner_count), 0) FROM graph_shape_node_scope"),
              count("SELECT count(*) FROM node n LEFT JOIN label_group_member m ON m.group_id = n.label_group_id"));
    EXPECT_EQ(count("SELECT coalesce(sum(present_count), 0) FROM graph_shape_node_property"),
              count("SELECT count(*) FROM node_property p JOIN node n ON n.id = p.node_id "
                    "LEFT JOIN label_group_member m ON m.group_id = n.label_group_id"));
    EXPECT_EQ(count("SELECT coalesce(sum(present_count), 0) FROM graph_shape_edge_property"),
              count("SELECT count(*) FROM edge_property p JOIN edge e ON e.id = p.edge_id "
                    "JOIN node s ON s.id = e.from_node JOIN node t ON t.id = e.to_node "
                    "LEFT JOIN label_group_member a ON a.group_id = s.label_group_id "
                    "LEFT JOIN label_group_member b ON b.group_id = t.label_group_id"));
  }

  Database database_ = Database::open_in_memory();
};

TEST_F(DetachDeleteScriptTest, BatchesWithAndWithoutIndexes) {
  EXPECT_EQ(detach_delete_script("", "").size(), 4u);
  // The marks go in as the third batch, so index 2 has them and the count rises from four to five.
  const std::vector<std::string> marked = detach_delete_script("", "SELECT 'marks';");
  ASSERT_EQ(marked.size(), 5u);
  EXPECT_EQ(marked[2], "SELECT 'marks';");
  // The dropped dirty triggers come back after the deletes, before the flush.
  const std::vector<std::string> restored = detach_delete_script("", "SELECT 'marks';", "SELECT 'restore';");
  ASSERT_EQ(restored.size(), 6u);
  EXPECT_NE(restored[3].find("DELETE FROM node\n"), std::string::npos);
  EXPECT_EQ(restored[4], "SELECT 'restore';");
}

TEST_F(DetachDeleteScriptTest, RemovesNodesTheirRelationshipsAndTheirCounts) {
  run("CREATE (a:A:B {k: 1})-[:R {w: 1}]->(b:B {k: 'x'}), (a)-[:S]->(a), (b)-[:R]->(c:C), (c)-[:R {w: 2}]->(:D)");
  expect_counters_exact();
  // a and b: the loop and the relationship between them go once each.
  detach_delete("SELECT n.id FROM node n JOIN node_property p ON p.node_id = n.id WHERE p.key_id = "
                "(SELECT id FROM key_dict WHERE name = 'k')");
  // Nodes c and d have no k and stay. Of the four relationships only the one from c to d touches
  // neither deleted node, and with it stays its property w.
  EXPECT_EQ(count("SELECT count(*) FROM node"), 2);
  EXPECT_EQ(count("SELECT count(*) FROM edge"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM edge_property"), 1);
  expect_counters_exact();
  // Rows of labels that no longer occur are removed, not left behind with a count of 0.
  EXPECT_EQ(count("SELECT count(*) FROM graph_shape_node_scope WHERE label_id IN (SELECT id FROM label_type WHERE "
                  "type IN ('A', 'B'))"),
            0);
  // The script drops its work tables, including the id table made by the caller. The next
  // detach_delete depends on that, since its CREATE TEMP TABLE fails if the table exists.
  EXPECT_EQ(count("SELECT count(*) FROM temp.sqlite_master WHERE name LIKE '__zarn%'"), 0);

  // A leftover relationship table of an earlier failed run is replaced.
  sqlite::exec_batch(database_.connection(),
                     "CREATE TEMP TABLE __zarn_detach_delete_edges(edge_id INTEGER PRIMARY KEY) WITHOUT ROWID;"
                     "INSERT INTO __zarn_detach_delete_edges VALUES (424242);");
  detach_delete("SELECT id FROM node");
  EXPECT_EQ(count("SELECT count(*) FROM node"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM edge"), 0);
  expect_counters_exact();
}

}  // namespace zarn::runtime::detach_delete_script_test
