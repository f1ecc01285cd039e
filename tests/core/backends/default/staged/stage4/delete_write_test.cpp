// DELETE and DETACH DELETE planned by Stage 4 and run on a real schema over
// a binds table filled by hand.

#include <gtest/gtest.h>

#include "core/backends/default/staged/stage4/stage4_test_support.h"

namespace zarn::staged::testing {
namespace delete_write_test {

using Rows = std::vector<std::string>;

constexpr const char* kGraph =
    "SELECT 'n' || id FROM node UNION ALL SELECT 'e' || id || ':' || from_node || '>' || to_node FROM edge "
    "UNION ALL SELECT 'np' || node_id FROM node_property UNION ALL SELECT 'ep' || edge_id FROM edge_property";
constexpr const char* kCounts =
    "SELECT 'node', label_id, owner_count FROM graph_shape_node_scope UNION ALL "
    "SELECT 'edge', type_id, owner_count FROM graph_shape_edge_scope UNION ALL "
    "SELECT 'np', key_id, present_count FROM graph_shape_node_property UNION ALL "
    "SELECT 'ep', key_id, present_count FROM graph_shape_edge_property";

class DeleteWriteTest : public Stage4Test {
 protected:
  // 1 -[1]-> 2 -[2]-> 3, every element with one property.
  void chain() {
    ensure_names({"k"}, {"A"}, {"R"});
    ASSERT_EQ(create(binds({}, "(1)"), "CREATE (:A {k: 1})-[:R {k: 1}]->(:A {k: 2})-[:R {k: 2}]->(:A {k: 3})"), "");
    exec("DROP TABLE __binds_1;");
  }
};

TEST_F(DeleteWriteTest, NodesWithTheirRelationshipsOrDetached) {
  chain();
  // Node 1 goes with its only relationship; unbound rows delete nothing.
  ASSERT_EQ(create(binds({"n__id", "r__id"}, "(1, 1, 1), (2, NULL, NULL), (3, 1, 1)"),
                   "MATCH (n)-[r]->() DELETE r, n"),
            "");
  EXPECT_EQ(rows(kGraph), (Rows{"'n2'", "'n3'", "'e2:2>3'", "'np2'", "'np3'", "'ep2'"}));
  exec("DROP TABLE __binds_1;");
  // Two adjacent nodes take their shared relationship once.
  ASSERT_EQ(create(binds({"n__id"}, "(1, 2), (2, 3)"), "MATCH (n) DETACH DELETE n"), "");
  EXPECT_EQ(rows(kGraph), Rows{});
  EXPECT_EQ(rows(kCounts), Rows{});
}

// A node keeping a relationship fails the statement, naming the node, and
// nothing of the clause is deleted.
TEST_F(DeleteWriteTest, ConnectedNodeFailsBeforeAnythingGoes) {
  chain();
  const std::string error =
      create(binds({"n__id", "r__id"}, "(1, 2, 2), (2, 3, NULL)"), "MATCH (n)-[r]->() DELETE r, n");
  EXPECT_TRUE(error.starts_with("Cannot delete node<2>, because it still has relationships. To delete this node, "
                                "you must first delete its relationships."))
      << error;
  EXPECT_EQ(rows("SELECT count(*) FROM node UNION ALL SELECT count(*) FROM edge"), (Rows{"3", "2"}));
}

// A path deletes what its path table records for the binds rows that are
// still there (row 2 was filtered out after the path was recorded).
TEST_F(DeleteWriteTest, PathRowsOfRemainingBindsRows) {
  chain();
  const StageOutput stage3 = binds({"a__id"}, "(1, 1)");
  exec("CREATE TEMP TABLE \"__path_0\"(\"__rn\" INTEGER, idx INTEGER, node_id INTEGER, rel_id INTEGER, dir INTEGER);"
       "INSERT INTO \"__path_0\" VALUES (1, 0, 1, NULL, NULL), (1, 1, NULL, 1, 1), (1, 2, 2, NULL, NULL),"
       "(2, 0, 3, NULL, NULL);");
  engine::ir::HybridPlan plan = plan_of("MATCH (a) DETACH DELETE a");
  std::get<engine::ir::DeleteWrite>(plan.writes[0]).targets = {
      engine::ir::DeleteTarget{engine::ir::DeleteTarget::Path{0}}};
  ASSERT_EQ(run(emit(stage3, plan)), "");
  EXPECT_EQ(rows("SELECT id FROM node UNION ALL SELECT 'e' || id FROM edge"), (Rows{"3"}));
}

}  // namespace delete_write_test
}  // namespace zarn::staged::testing
