// The graph-shape flush folding delta rows into the counter tables.

#include "core/backends/default/staged/stage4/graph_shape_flush.h"

#include <gtest/gtest.h>

#include "core/backends/default/staged/stage4/stage4_test_support.h"

namespace zarn::staged::testing {
namespace {

using Rows = std::vector<std::string>;

class GraphShapeFlushTest : public Stage4Test {
 protected:
  // Node-scope deltas: label 5 created and deleted (nets 0), label 6 loses
  // its last node, label 7 loses a node it has no counter for, label 8 gains
  // two; label 9 is not touched.
  void SetUp() override {
    Stage4Test::SetUp();
    exec(stage4::graph_shape_delta_tables_sql().c_str());
    exec("INSERT INTO graph_shape_node_scope VALUES (5, 4), (6, 1), (9, 3);"
         "INSERT INTO __zarn_gs_node_scope_delta VALUES (5, 1), (5, -1), (6, -1), (7, -2), (8, 1), (8, 1);");
  }
};

TEST_F(GraphShapeFlushTest, NetChangesPerGroup) {
  exec(stage4::graph_shape_delta_flush_sql({1, 0, 0, 0}, true, true).c_str());
  EXPECT_EQ(rows("SELECT * FROM graph_shape_node_scope ORDER BY 1"), (Rows{"5|4", "8|2", "9|3"}));
  EXPECT_EQ(rows("SELECT name FROM sqlite_temp_master"), Rows{});
}

TEST_F(GraphShapeFlushTest, FlushAllCreatesNoCounters) {
  exec(stage4::graph_shape_delta_flush_all_sql().c_str());
  EXPECT_EQ(rows("SELECT * FROM graph_shape_node_scope ORDER BY 1"), (Rows{"5|4", "9|3"}));
}

TEST_F(GraphShapeFlushTest, EmptySectionMaskOnlyDropsTables) {
  exec(stage4::graph_shape_delta_flush_sql({0, 0, 0, 0}, true, false).c_str());
  EXPECT_EQ(rows("SELECT * FROM graph_shape_node_scope ORDER BY 1"), (Rows{"5|4", "6|1", "9|3"}));
  EXPECT_EQ(rows("SELECT name FROM sqlite_temp_master"), Rows{});
}

}  // namespace
}  // namespace zarn::staged::testing
