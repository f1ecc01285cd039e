// SET and REMOVE planned by Stage 4 and run on a real schema over a binds
// table filled by hand: the last binds row wins per entity and key, null
// removes, label groups move, and the graph-shape counters follow.

#include <gtest/gtest.h>

#include "core/backends/default/staged/stage4/stage4_test_support.h"

namespace zarn::staged::testing {
namespace set_write_test {

using Rows = std::vector<std::string>;

constexpr const char* kNodeProps =
    "SELECT np.node_id, k.name, np.value FROM node_property np JOIN key_dict k ON k.id = np.key_id "
    "ORDER BY np.node_id, k.name";
constexpr const char* kNodeGroups =
    "SELECT n.id, lg.signature, lg.labels_json FROM node n JOIN label_group lg ON lg.id = n.label_group_id "
    "ORDER BY n.id";
constexpr const char* kNodeScope =
    "SELECT COALESCE(l.type, '-'), g.owner_count FROM graph_shape_node_scope g LEFT JOIN label_type l "
    "ON l.id = g.label_id ORDER BY 1";
constexpr const char* kNodePropertyShape =
    "SELECT COALESCE(l.type, '-'), k.name, g.storage_class, g.present_count FROM graph_shape_node_property g "
    "LEFT JOIN label_type l ON l.id = g.label_id JOIN key_dict k ON k.id = g.key_id ORDER BY 1, 2, 3";
constexpr const char* kEdgeShape =
    "SELECT t.type, COALESCE(s.type, '-'), COALESCE(d.type, '-'), g.owner_count FROM graph_shape_edge_scope g "
    "JOIN edge_type t ON t.id = g.type_id LEFT JOIN label_type s ON s.id = g.source_label_id "
    "LEFT JOIN label_type d ON d.id = g.target_label_id ORDER BY 1, 2, 3";

class SetWriteTest : public Stage4Test {
 protected:
  // Nodes 1 and 2 (both :A), and node 1 -[:R {w: 1}]-> node 2; the
  // graph-shape counters as a CREATE of that graph leaves them.
  void graph() {
    ensure_names({"x", "y", "w", "a", "b"}, {"A", "B"}, {"R"});
    ASSERT_EQ(create(binds({}, "(1)"), "CREATE (:A {x: 'old', y: 1})-[:R {w: 1}]->(:A {x: 'two'})"), "");
    exec("DROP TABLE __binds_1;");
  }
};

TEST_F(SetWriteTest, LastBindsRowWinsAndNullRemoves) {
  graph();
  // Node 1 is set to 1 then 2; node 2 to 3 then null; an unbound row writes nothing.
  const StageOutput stage3 = binds({"n__id", "v__value"}, "(1, 1, 1), (2, 2, 3), (3, 1, 2), (4, 2, NULL), (5, NULL, 9)");
  ASSERT_EQ(create(stage3, "MATCH (n) UNWIND [1] AS v SET n.x = v"), "");
  EXPECT_EQ(rows(kNodeProps), (Rows{"1|'x'|2", "1|'y'|1"}));
  EXPECT_EQ(rows(kNodePropertyShape), (Rows{"'A'|'x'|'integer'|1", "'A'|'y'|'integer'|1"}));
}

TEST_F(SetWriteTest, ValuesReadingTheGraphAndStoredForms) {
  graph();
  ensure_names({"nope"}, {}, {});
  const StageOutput stage3 = binds({"n__id", "m__id", "r__id"}, "(1, 1, 2, 1)");
  ASSERT_EQ(create(stage3, "MATCH (n)-[r]->(m) SET n.a = m.x + '!', n.b = 1.0, r.w = r.w + n.y, m.x = n.nope"), "");
  EXPECT_EQ(rows(kNodeProps), (Rows{"1|'a'|'two!'", "1|'b'|1.0", "1|'x'|'old'", "1|'y'|1"}));
  EXPECT_EQ(rows("SELECT edge_id, value FROM edge_property"), (Rows{"1|2"}));
  EXPECT_EQ(rows(kNodePropertyShape), (Rows{"'A'|'a'|'text'|1", "'A'|'b'|'real'|1", "'A'|'x'|'text'|1",
                                            "'A'|'y'|'integer'|1"}));
}

TEST_F(SetWriteTest, RemoveKeysOfEveryBoundEntity) {
  graph();
  const StageOutput stage3 = binds({"n__id"}, "(1, 1), (2, 2), (3, 1)");
  ASSERT_EQ(create(stage3, "MATCH (n) REMOVE n.x, n.never SET n.y = null"), "");
  EXPECT_EQ(rows(kNodeProps), Rows{});
  EXPECT_EQ(rows(kNodePropertyShape), Rows{});
}

TEST_F(SetWriteTest, MapLiteralsReplaceOrMerge) {
  graph();
  const StageOutput stage3 = binds({"n__id", "m__id", "v__value"}, "(1, 1, 2, 5)");
  ASSERT_EQ(create(stage3, "MATCH (n), (m) UNWIND [1] AS v SET n = {a: 1, b: null}, m += {a: v, x: null}"), "");
  EXPECT_EQ(rows(kNodeProps), (Rows{"1|'a'|1", "2|'a'|5"}));
  EXPECT_EQ(rows(kNodePropertyShape), (Rows{"'A'|'a'|'integer'|2"}));
  EXPECT_EQ(create(stage3, "MATCH (n), (m) SET n = {a: m.x}"),
            "Invalid query: unsupported Stage4 shape: SET map entry 'a' must be a const value for now");
}

// Maps held by row values: "=" keeps the later row's map, "+=" combines
// them key by key; a bound row without a map fails the statement.
TEST_F(SetWriteTest, MapsFromRowValues) {
  graph();
  const std::string first = "CAST(X'03' || CAST('{\"a\": 1, \"b\": 2}' AS BLOB) AS BLOB)";
  const std::string second = "CAST(X'03' || CAST('{\"b\": null, \"c\": [1, 2], \"d\": true}' AS BLOB) AS BLOB)";
  const StageOutput stage3 =
      binds({"n__id", "m__id", "row__value"}, "(1, 1, 2, " + first + "), (2, 1, 2, " + second + ")");
  ASSERT_EQ(create(stage3, "MATCH (n), (m) UNWIND [1] AS row SET n = row, m += row"), "");
  EXPECT_EQ(rows("SELECT np.node_id, k.name, zarn_value_to_json_text(np.value) FROM node_property np "
                 "JOIN key_dict k ON k.id = np.key_id ORDER BY 1, 2"),
            (Rows{"1|'c'|'[1,2]'", "1|'d'|'true'", "2|'a'|'1'", "2|'c'|'[1,2]'", "2|'d'|'true'", "2|'x'|'\"two\"'"}));
  exec("UPDATE __binds_1 SET row__value = 'text' WHERE __rn = 2;");
  const std::string error = create(stage3, "MATCH (n), (m) UNWIND [1] AS row SET n += row");
  EXPECT_NE(error.find("zarn_stage4_set_map_expr_must_be_object"), std::string::npos) << error;
}

TEST_F(SetWriteTest, CopyPropertiesOfAnotherEntity) {
  graph();
  const StageOutput stage3 = binds({"n__id", "m__id", "r__id"}, "(1, 1, 2, 1)");
  ASSERT_EQ(create(stage3, "MATCH (n)-[r]->(m) SET m = n, r += properties(m)"), "");
  EXPECT_EQ(rows(kNodeProps), (Rows{"1|'x'|'old'", "1|'y'|1", "2|'x'|'old'", "2|'y'|1"}));
  EXPECT_EQ(rows("SELECT k.name, ep.value FROM edge_property ep JOIN key_dict k ON k.id = ep.key_id ORDER BY 1"),
            (Rows{"'w'|1", "'x'|'old'", "'y'|1"}));
  // A computed map that is neither a row value nor an entity's properties.
  engine::ir::HybridPlan plan = plan_of("MATCH (n) SET n = properties(n)");
  auto& from = std::get<engine::ir::SetWrite::MapFrom>(std::get<engine::ir::SetWrite>(plan.writes[0]).node);
  from.source = engine::ir::ResolvedIRExpr::Const{ql::PrimV(std::int64_t{1})};
  try {
    emit(stage3, plan);
    ADD_FAILURE() << "a constant is no map source";
  } catch (const EngineError& e) {
    EXPECT_EQ(e.message(),
              "unsupported Stage4 shape: Stage4 map SET replace from expression currently supports only graph "
              "property maps");
  }
}

// A row value holds a node in some rows and a relationship in others: both
// are written, each entity from its last row; other rows write nothing.
TEST_F(SetWriteTest, PropertyOfEntityHeldByRowValue) {
  graph();
  const std::string node = "CAST(X'80' || CAST('2' AS BLOB) AS BLOB)";
  const std::string rel = "CAST(X'81' || CAST('1' AS BLOB) AS BLOB)";
  const StageOutput stage3 =
      binds({"e__value", "v__value"}, "(1, " + node + ", 1), (2, " + rel + ", 2), (3, " + node + ", 3), (4, NULL, 4)");
  ASSERT_EQ(create(stage3, "UNWIND [1] AS e UNWIND [1] AS v SET e.w = v * 10"), "");
  EXPECT_EQ(rows(kNodeProps), (Rows{"1|'x'|'old'", "1|'y'|1", "2|'w'|30", "2|'x'|'two'"}));
  EXPECT_EQ(rows("SELECT edge_id, value FROM edge_property"), (Rows{"1|20"}));
  EXPECT_EQ(rows(kNodePropertyShape), (Rows{"'A'|'w'|'integer'|1", "'A'|'x'|'text'|2", "'A'|'y'|'integer'|1"}));
}

// Nodes move to the group of their new label set, found or created once;
// counts of the nodes, their properties and their relationships move along.
TEST_F(SetWriteTest, LabelTransitions) {
  graph();
  const StageOutput stage3 = binds({"n__id"}, "(1, 1), (2, 2), (3, 1)");
  ASSERT_EQ(create(stage3, "MATCH (n) SET n:B:A"), "");
  EXPECT_EQ(rows(kNodeGroups), (Rows{"1|'1,2'|'[\"A\",\"B\"]'", "2|'1,2'|'[\"A\",\"B\"]'"}));
  EXPECT_EQ(rows("SELECT ordinal FROM label_group_member m JOIN label_group g ON g.id = m.group_id "
                 "WHERE g.signature = '1,2' ORDER BY ordinal"),
            (Rows{"0", "1"}));
  EXPECT_EQ(rows(kEdgeShape), (Rows{"'R'|'A'|'A'|1", "'R'|'A'|'B'|1", "'R'|'B'|'A'|1", "'R'|'B'|'B'|1"}));
  exec("DELETE FROM __binds_1 WHERE __rn > 1;");
  ASSERT_EQ(create(stage3, "MATCH (n) REMOVE n:A:B:Never"), "");
  EXPECT_EQ(rows(kNodeGroups), (Rows{"1|''|'[]'", "2|'1,2'|'[\"A\",\"B\"]'"}));
  EXPECT_EQ(rows(kNodeScope), (Rows{"'-'|1", "'A'|1", "'B'|1"}));
  EXPECT_EQ(rows(kNodePropertyShape), (Rows{"'-'|'x'|'text'|1", "'-'|'y'|'integer'|1", "'A'|'x'|'text'|1",
                                            "'B'|'x'|'text'|1"}));
  EXPECT_EQ(rows(kEdgeShape), (Rows{"'R'|'-'|'A'|1", "'R'|'-'|'B'|1"}));
}

// A key is data: the temporary tables take fixed names.
TEST_F(SetWriteTest, HostileKeyIsQuoted) {
  graph();
  const std::string key = "x; DELETE FROM node_property; --";
  ensure_names({key}, {}, {});
  const StageOutput stage3 = binds({"n__id", "m__id"}, "(1, 1, 2)");
  ASSERT_EQ(create(stage3, "MATCH (n), (m) SET n.`" + key + "` = m.x"), "");
  EXPECT_EQ(rows(kNodeProps), (Rows{"1|'x'|'old'", "1|'" + key + "'|'two'", "1|'y'|1", "2|'x'|'two'"}));
}

}  // namespace set_write_test
}  // namespace zarn::staged::testing
