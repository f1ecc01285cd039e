// MERGE planned by Stage 4 and run on a real schema over a binds table
// filled by hand: rows grouped by what they look for, every match bound (a
// row per match), one creation per group, ON CREATE for its first row, and
// the binds table rebuilt.

#include <gtest/gtest.h>

#include "core/backends/default/staged/stage4/stage4_test_support.h"

namespace zarn::staged::testing {
namespace merge_write_test {

using Rows = std::vector<std::string>;

constexpr const char* kNodeProps =
    "SELECT np.node_id, k.name, np.value FROM node_property np JOIN key_dict k ON k.id = np.key_id "
    "ORDER BY np.node_id, k.name";
constexpr const char* kNodeScope =
    "SELECT COALESCE(l.type, '-'), g.owner_count FROM graph_shape_node_scope g LEFT JOIN label_type l "
    "ON l.id = g.label_id ORDER BY 1";
constexpr const char* kLeftovers =
    "SELECT name FROM sqlite_temp_master WHERE name LIKE '\\_\\_merge%' ESCAPE '\\'";

class MergeWriteTest : public Stage4Test {
 protected:
  // Runs a CREATE on a one-row binds table that is dropped afterwards.
  void graph(const std::string& create_query) {
    ASSERT_EQ(create(binds({}, "(1)"), create_query), "");
    exec("DROP TABLE __binds_1;");
  }
};

TEST_F(MergeWriteTest, NodeRowsShareCreationsAndExpandPerMatch) {
  ensure_names({"k", "c", "m"}, {"A"}, {});
  graph("CREATE (:A {k: 1}), (:A {k: 1})");
  // Rows 1 and 4 find nodes 1 and 2; rows 2 and 3 share the one node made
  // for 5, and only row 2 runs ON CREATE.
  const StageOutput stage3 = binds({"v__value", "n__id"}, "(1, 1, NULL), (2, 5, NULL), (3, 5, NULL), (4, 1.0, NULL)");
  ASSERT_EQ(create(stage3, "UNWIND [1] AS v MERGE (n:A {k: v}) ON CREATE SET n.c = 10 + v ON MATCH SET n.m = v"), "");
  EXPECT_EQ(rows("SELECT __rn, v__value, n__id FROM __binds_1"),
            (Rows{"1|1|1", "2|1|2", "3|5|3", "4|5|3", "5|1.0|1", "6|1.0|2"}));
  EXPECT_EQ(rows(kNodeProps), (Rows{"1|'k'|1", "1|'m'|1.0", "2|'k'|1", "2|'m'|1.0", "3|'c'|15", "3|'k'|5", "3|'m'|5"}));
  EXPECT_EQ(rows(kNodeScope), (Rows{"'A'|3"}));
  EXPECT_EQ(rows(kLeftovers), Rows{});
}

TEST_F(MergeWriteTest, UndirectedRelationshipBetweenBoundNodes) {
  ensure_names({"w"}, {}, {"T"});
  graph("CREATE (), ()");
  // (1, 2) and (2, 1) ask for the same relationship; a row without its
  // end takes no part and passes through.
  const StageOutput stage3 = binds({"a__id", "b__id", "r__id"}, "(1, 1, 2, NULL), (2, 2, 1, NULL), (3, NULL, 1, NULL)");
  ASSERT_EQ(create(stage3, "MATCH (a), (b) MERGE (a)-[r:T {w: 1}]-(b)"), "");
  EXPECT_EQ(rows("SELECT id, from_node, to_node FROM edge"), (Rows{"1|1|2"}));
  EXPECT_EQ(rows("SELECT edge_id, value FROM edge_property"), (Rows{"1|1"}));
  EXPECT_EQ(rows("SELECT __rn, a__id, b__id, r__id FROM __binds_1"), (Rows{"1|1|2|1", "2|2|1|1", "3|NULL|1|NULL"}));
}

TEST_F(MergeWriteTest, NullMatchValueFailsNamingTheKey) {
  ensure_names({"k"}, {"A"}, {});
  const StageOutput stage3 = binds({"v__value", "n__id"}, "(1, 1, NULL), (2, NULL, NULL)");
  const std::string error = create(stage3, "UNWIND [1] AS v MERGE (n:A {k: v})");
  EXPECT_EQ(error.substr(0, error.find('\n')), "MERGE cannot match a null property value for 'k'");
  EXPECT_EQ(rows("SELECT count(*) FROM node"), Rows{"0"});
}

}  // namespace merge_write_test
}  // namespace zarn::staged::testing
