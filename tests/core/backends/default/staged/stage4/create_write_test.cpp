// CREATE planned by Stage 4 and run on a real schema: nodes with their label
// groups, stored property values, relationships and graph-shape counters.

#include <gtest/gtest.h>

#include "core/backends/default/staged/stage4/stage4_test_support.h"

namespace zarn::staged::testing {
namespace {

using Rows = std::vector<std::string>;

// Both joins are inner, so a node whose label_group_id matches no group would drop out of the
// result instead of showing up empty.
constexpr const char* kNodes =
    "SELECT n.id, lg.labels_json FROM node n JOIN label_group lg ON lg.id = n.label_group_id ORDER BY n.id";
constexpr const char* kNodeProps =
    "SELECT np.node_id, k.name, np.value FROM node_property np JOIN key_dict k ON k.id = np.key_id "
    "ORDER BY np.node_id, k.name";
constexpr const char* kEdges =
    "SELECT e.id, e.from_node, e.to_node, t.type FROM edge e JOIN edge_type t ON t.id = e.type_id ORDER BY e.id";
constexpr const char* kEdgeProps =
    "SELECT ep.edge_id, k.name, ep.value FROM edge_property ep JOIN key_dict k ON k.id = ep.key_id ORDER BY 1, 2";
// The left join keeps the counter of unlabelled nodes, whose label_id has no label_type row; it
// reads as '-', which sorts before the letters.
constexpr const char* kNodeScope =
    "SELECT COALESCE(l.type, '-'), g.owner_count FROM graph_shape_node_scope g LEFT JOIN label_type l "
    "ON l.id = g.label_id ORDER BY 1";
// Inner joins here: property counters of unlabelled nodes would not be listed.
constexpr const char* kNodePropertyShape =
    "SELECT l.type, k.name, g.storage_class, g.tag, g.present_count FROM graph_shape_node_property g "
    "JOIN label_type l ON l.id = g.label_id JOIN key_dict k ON k.id = g.key_id ORDER BY 1, 2";
// Unlabelled ends read as '-'. There is no ORDER BY, so compare it only where a single counter row
// is expected.
constexpr const char* kEdgeShape =
    "SELECT t.type, COALESCE(s.type, '-'), COALESCE(d.type, '-'), g.owner_count FROM graph_shape_edge_scope g "
    "JOIN edge_type t ON t.id = g.type_id LEFT JOIN label_type s ON s.id = g.source_label_id "
    "LEFT JOIN label_type d ON d.id = g.target_label_id";
constexpr const char* kEdgePropertyShape =
    "SELECT t.type, s.type, d.type, k.name, g.storage_class, g.present_count FROM graph_shape_edge_property g "
    "JOIN edge_type t ON t.id = g.type_id JOIN label_type s ON s.id = g.source_label_id "
    "JOIN label_type d ON d.id = g.target_label_id JOIN key_dict k ON k.id = g.key_id";

class CreateWriteTest : public Stage4Test {};

// With and without graph-shape counts (the stored schema's choice).
class CreateBothShapeModes : public Stage4Test, public ::testing::WithParamInterface<bool> {};
INSTANTIATE_TEST_SUITE_P(KeepGraphShape, CreateBothShapeModes, ::testing::Bool());

// The result in the base tables must be the same in both modes; only the counters differ.
TEST_P(CreateBothShapeModes, PatternWithPropertiesAndShapeCounts) {
  const bool keep = GetParam();
  // Keys, labels and relationship types, in that order. They must have dictionary ids before the
  // CREATE is planned, because planning throws on a name without one.
  ensure_names({"n", "w"}, {"P"}, {"R"});
  // One binds row holding nothing but its __rn, so the pattern is created exactly once.
  const StageOutput stage3 = binds({}, "(1)");
  // The helper returns the error text, so an empty string means that the steps ran through.
  ASSERT_EQ(create(stage3, "CREATE (a:P {n: 'a'})-[:R {w: 1.5}]->(b:P {n: 'b'})", keep), "");
  EXPECT_EQ(rows(kNodes), (Rows{"1|'[\"P\"]'", "2|'[\"P\"]'"}));
  EXPECT_EQ(rows(kNodeProps), (Rows{"1|'n'|'a'", "2|'n'|'b'"}));
  EXPECT_EQ(rows(kEdges), (Rows{"1|1|2|'R'"}));
  EXPECT_EQ(rows(kEdgeProps), (Rows{"1|'w'|1.5"}));
  // Counters are grouped, not kept per element: both nodes are P with a text n, which gives one
  // row with the count 2.
  if (keep) {
    EXPECT_EQ(rows(kNodeScope), (Rows{"'P'|2"}));
    EXPECT_EQ(rows(kNodePropertyShape), (Rows{"'P'|'n'|'text'|''|2"}));
    EXPECT_EQ(rows(kEdgeShape), (Rows{"'R'|'P'|'P'|1"}));
    EXPECT_EQ(rows(kEdgePropertyShape), (Rows{"'R'|'P'|'P'|'w'|'real'|1"}));
  } else {
    EXPECT_EQ(rows("SELECT label_id FROM graph_shape_node_scope UNION ALL SELECT type_id FROM graph_shape_edge_scope"),
              Rows{});
  }
  // The underscores are escaped because a bare _ in LIKE matches any character. No temporary table
  // of the write may outlive it, in either mode.
  EXPECT_EQ(rows("SELECT name FROM sqlite_temp_master WHERE name LIKE '\\_\\_new%' ESCAPE '\\' OR name LIKE "
                 "'\\_\\_zarn\\_gs%' ESCAPE '\\'"),
            Rows{});
}

// B is named first and gets id 1, A gets 2, so the signature is '1,2' and the labels read B, A
// whatever order the pattern uses. The repeated B in the second node collapses, so both nodes
// share group 2, while () takes the empty group 1.
TEST_F(CreateWriteTest, LabelGroupsOrderedByIdAndCountedPerLabel) {
  ensure_names({}, {"B", "A"}, {});
  const StageOutput stage3 = binds({}, "(1)");
  ASSERT_EQ(create(stage3, "CREATE (:A:B), (:B:A:B), ()"), "");
  EXPECT_EQ(rows("SELECT id, signature, labels_json FROM label_group ORDER BY id"),
            (Rows{"1|''|'[]'", "2|'1,2'|'[\"B\",\"A\"]'"}));
  EXPECT_EQ(rows("SELECT group_id, type_id, ordinal FROM label_group_member ORDER BY 1, 3"), (Rows{"2|1|0", "2|2|1"}));
  EXPECT_EQ(rows("SELECT id, label_group_id FROM node ORDER BY id"), (Rows{"1|2", "2|2", "3|1"}));
  // Nodes 1 and 2 count once under each of their two labels, and the bare node counts under '-'.
  EXPECT_EQ(rows(kNodeScope), (Rows{"'-'|1", "'A'|2", "'B'|2"}));
}

// Every binds row creates its copy; ids follow (__rn, position in the pattern).
TEST_F(CreateWriteTest, NodeIdsFollowBindsRows) {
  // The rows are inserted out of order on purpose. Taken by __rn they run 1, 5, 9, and each makes
  // its N and then its M: ids 1 and 2, 3 and 4, 5 and 6. Numbering by pattern element first would
  // give three N nodes in a row.
  ensure_names({"i"}, {"N", "M"}, {});
  const StageOutput stage3 = binds({}, "(9), (1), (5)");
  ASSERT_EQ(create(stage3, "CREATE (:N {i: 1}), (:M {i: 2})"), "");
  EXPECT_EQ(rows("SELECT n.id, lg.labels_json, np.value FROM node n JOIN label_group lg ON lg.id = n.label_group_id "
                 "JOIN node_property np ON np.node_id = n.id ORDER BY n.id"),
            (Rows{"1|'[\"N\"]'|1", "2|'[\"M\"]'|2", "3|'[\"N\"]'|1", "4|'[\"M\"]'|2", "5|'[\"N\"]'|1",
                  "6|'[\"M\"]'|2"}));
  EXPECT_EQ(rows(kNodePropertyShape), (Rows{"'M'|'i'|'integer'|''|3", "'N'|'i'|'integer'|''|3"}));
}

// A named node already bound in a row is not created there; the binds
// column takes the new ids; per-row values skip nulls.
TEST_F(CreateWriteTest, NamedNodeBoundOnlyWhereUnbound) {
  ensure_names({"v", "w"}, {"N"}, {});
  // This node is inserted directly, so it has the default empty label group and no counter knows
  // about it.
  exec("INSERT INTO node(id) VALUES (1);");
  const StageOutput stage3 = binds({"x__value", "n__id"}, "(1, 10, NULL), (2, 20, 1), (3, NULL, NULL)");
  // The UNWIND only brings x into scope for the planner; the values come from the binds rows
  // above, 10, 20 and NULL.
  ASSERT_EQ(create(stage3, "UNWIND [1] AS x CREATE (n:N {v: x, w: x + 1})"), "");
  // Row 2 keeps node 1, and rows 1 and 3 receive the new ids 2 and 3 without a gap for the skipped
  // row.
  EXPECT_EQ(rows("SELECT __rn, n__id FROM __binds_1 ORDER BY __rn"), (Rows{"1|2", "2|1", "3|3"}));
  EXPECT_EQ(rows(kNodes), (Rows{"1|'[]'", "2|'[\"N\"]'", "3|'[\"N\"]'"}));
  // Node 1 gets no properties although its row has x = 20. Node 3 has none either, because x is
  // null there and x + 1 is null with it.
  EXPECT_EQ(rows(kNodeProps), (Rows{"2|'v'|10", "2|'w'|11"}));
  EXPECT_EQ(rows(kNodeScope), (Rows{"'N'|2"}));
}

// Rows whose endpoint is unbound or no node create no relationship, on the
// plain path (no shape counts) as on the counted one.
TEST_P(CreateBothShapeModes, RelationshipsBetweenBoundNodes) {
  const bool keep = GetParam();
  ensure_names({}, {}, {"R"});
  exec("INSERT INTO node(id) VALUES (1), (2);");
  // Only rows 1 and 4 qualify: row 2 has no start node, and 99 in row 3 is not the id of a node.
  // The edge ids still come out as 1 and 2.
  const StageOutput stage3 = binds({"a__id", "b__id"}, "(1, 2, 1), (2, NULL, 2), (3, 1, 99), (4, 1, 2)");
  ASSERT_EQ(create(stage3, "MATCH (a), (b) CREATE (a)-[:R]->(b)", keep), "");
  EXPECT_EQ(rows(kEdges), (Rows{"1|2|1|'R'", "2|1|2|'R'"}));
  if (keep) {
    // Neither node has a label, so both directions fall under the same counter.
    EXPECT_EQ(rows(kEdgeShape), (Rows{"'R'|'-'|'-'|2"}));
  }
}

// Stored forms: booleans and lists as tagged blobs, 1.0 stays REAL, values
// built per row in their canonical stored form.
TEST_F(CreateWriteTest, StoredValueForms) {
  ensure_names({"t", "f", "l", "s", "d"}, {}, {});
  const StageOutput stage3 = binds({"x__value"}, "(1, 1)");
  // d contains x and has to be built for each row, while l is constant; both must end up as blobs
  // of the same kind.
  ASSERT_EQ(create(stage3,
                   "UNWIND [1] AS x CREATE ({t: true, f: 1.0, l: [1, 2], s: \"it's\", d: [x, 'a']})"),
            "");
  // The JSON text makes the blobs readable, and typeof shows the storage class, which the text
  // alone would hide. The doubled apostrophe in the expected row comes from printing cells as SQL
  // literals; the stored string has one.
  EXPECT_EQ(rows("SELECT k.name, typeof(np.value), zarn_value_to_json_text(np.value) FROM node_property np "
                 "JOIN key_dict k ON k.id = np.key_id ORDER BY k.name"),
            (Rows{"'d'|'blob'|'[1,\"a\"]'", "'f'|'real'|'1.0'", "'l'|'blob'|'[1,2]'",
                  "'s'|'text'|'\"it''s\"'", "'t'|'blob'|'true'"}));
}

// Names from the query are ordinary names wherever they reach SQL.
TEST_F(CreateWriteTest, HostileNamesAreQuoted) {
  const std::string key = "x;DROP TABLE node;--";
  ensure_names({key}, {"L'x"}, {"R\""});
  // The column belongs to the node named a"b and starts as NULL, so that node is created and its
  // id written back. The node c'd has no binds column at all.
  const StageOutput stage3 = binds({"a\"b__id"}, "(1, NULL)");
  ASSERT_EQ(create(stage3, "CREATE (`a\"b`:`L'x` {`" + key + "`: 1})-[:`R\"`]->(`c'd`:`L'x`)"), "");
  // The label is stored with a single apostrophe; the second one appears because cells are printed
  // as SQL literals.
  EXPECT_EQ(rows(kNodes), (Rows{"1|'[\"L''x\"]'", "2|'[\"L''x\"]'"}));
  EXPECT_EQ(rows(kNodeProps), (Rows{"1|'" + key + "'|1"}));
  EXPECT_EQ(rows(kEdges), (Rows{"1|1|2|'R\"'"}));
  // Inside a quoted identifier a double quote is written twice, so this reads the column a"b__id.
  EXPECT_EQ(rows("SELECT \"a\"\"b__id\" FROM __binds_1"), (Rows{"1"}));
}

}  // namespace
}  // namespace zarn::staged::testing
