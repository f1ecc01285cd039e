/*
 * Builds the SQL text that records changes in graph-shape counts as rows in delta tables, which
 * are flushed into the stored counts later. One group of functions counts entities just created,
 * reading labels from the creating tables or a known label group; the other takes a sign and a
 * FROM clause and reads labels from the stored nodes. Callers of the second group must run a
 * Remove while the old rows still stand. Throughout, an entity counts once per label, and label id
 * 0 stands for a node without labels.
 */
#include "core/backends/default/staged/stage4/graph_shape_deltas.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/backends/default/staged/stage4/graph_shape_flush.h"

namespace zarn::staged::stage4 {

namespace graph_shape_deltas_detail {

std::string storage_class_sql(std::string_view v) { return fmt::format("typeof({})", v); }

// For a blob this is its first byte in hex, so a value starting with X'80' gives '80'; other
// storage classes give an empty string.
std::string tag_sql(std::string_view v) {
  return fmt::format("CASE WHEN typeof({0}) = 'blob' THEN hex(substr({0}, 1, 1)) ELSE '' END", v);
}

// The node-property delta of the values `v` that `from` reaches, the node's
// labels joined as lgm.
std::string node_property_delta_sql(std::string_view v, std::string_view from, std::string_view count = "COUNT(*)") {
  // The FROM text must supply the aliases np and lgm. A node in a group with labels 3 and 5 joins
  // to two rows, so its integer property under key 2 adds 1 to (3, 2, 'integer') and 1 to (5, 2,
  // 'integer').
  return fmt::format(
      "INSERT INTO {0}(label_id, key_id, storage_class, tag, delta)\n"
      "SELECT COALESCE(lgm.type_id, 0) AS label_id, np.key_id, {1} AS storage_class, {2} AS tag, {4} AS delta\n"
      "{3}\n"
      "GROUP BY COALESCE(lgm.type_id, 0), np.key_id, {1}, {2};\n",
      kNodePropertyDelta, storage_class_sql(v), tag_sql(v), from, count);
}

std::string signed_count(DeltaSign sign) { return sign == DeltaSign::Add ? "COUNT(*)" : "-COUNT(*)"; }

// Brings its own leading newline, so the templates place it directly after the joins and an empty
// condition leaves no trace.
std::string where_clause(std::string_view where) {
  return where.empty() ? std::string() : fmt::format("\nWHERE {}", where);
}

// The joins of a relationship e's end nodes and their labels.
constexpr std::string_view kEdgeEndLabels =
    "JOIN node AS src ON src.id = e.from_node\n"
    "JOIN node AS dst ON dst.id = e.to_node\n"
    "LEFT JOIN label_group_member AS src_lgm ON src_lgm.group_id = src.label_group_id\n"
    "LEFT JOIN label_group_member AS dst_lgm ON dst_lgm.group_id = dst.label_group_id";

}  // namespace graph_shape_deltas_detail

using namespace graph_shape_deltas_detail;

// The label group is read from each row, so one table may mix nodes with different labels.
std::string literal_nodes_scope_delta_sql(std::string_view nodes_table) {
  return fmt::format(
      "INSERT INTO {0}(label_id, delta)\n"
      "SELECT COALESCE(lgm.type_id, 0) AS label_id, COUNT(*) AS delta\n"
      "FROM {1} m LEFT JOIN label_group_member AS lgm ON lgm.group_id = m.label_group_id\n"
      "GROUP BY COALESCE(lgm.type_id, 0);\n",
      kNodeScopeDelta, nodes_table);
}

// The index named here is the one SQLite makes for the first UNIQUE or PRIMARY KEY constraint of
// node_property; the statement fails if a schema change takes it away.
std::string literal_nodes_property_delta_sql(std::string_view nodes_table) {
  return node_property_delta_sql(
      "np.value",
      fmt::format("FROM {} m JOIN node_property AS np INDEXED BY sqlite_autoindex_node_property_1 ON np.node_id = "
                  "m.id LEFT JOIN label_group_member AS lgm ON lgm.group_id = m.label_group_id",
                  nodes_table));
}

// All rows share one label group, so they are counted once and the count is copied to each label:
// 1000 nodes with labels 3 and 5 give (3, 1000) and (5, 1000). COUNT over an empty table still
// returns a row, hence the test for zero.
std::string created_nodes_scope_delta_sql(std::string_view nodes_table, std::string_view label_group_sql) {
  return fmt::format(
      "INSERT INTO {0}(label_id, delta)\n"
      "WITH created AS (SELECT COUNT(*) AS delta FROM {1})\n"
      "SELECT COALESCE(lgm.type_id, 0) AS label_id, created.delta\n"
      "FROM created LEFT JOIN label_group_member AS lgm ON lgm.group_id = {2}\n"
      "WHERE created.delta <> 0;\n",
      kNodeScopeDelta, nodes_table, label_group_sql);
}

// Only the listed keys are counted: {4, 9} becomes IN (4, 9).
std::string created_nodes_property_delta_sql(std::string_view nodes_table, const std::vector<std::int64_t>& key_ids,
                                             std::string_view label_group_sql) {
  return node_property_delta_sql(
      "np.value", fmt::format("FROM {} m JOIN node_property AS np INDEXED BY sqlite_autoindex_node_property_1 ON "
                              "np.node_id = m.id AND np.key_id IN ({}) LEFT JOIN label_group_member AS lgm ON "
                              "lgm.group_id = {}",
                              nodes_table, fmt::join(key_ids, ", "), label_group_sql));
}

// Counts per pair of label groups first, so the label joins multiply a few groups and not every
// relationship. With target label 3, 100 relationships from group {1, 2} and 50 from group {1}
// give 150 for (1, 3) and 100 for (2, 3); SUM merges pairs that share a label.
std::string created_edges_scope_delta_sql(std::string_view endpoints_table, std::int64_t type_id) {
  return fmt::format(
      "INSERT INTO {0}(type_id, source_label_id, target_label_id, delta)\n"
      "WITH grouped AS (SELECT source_label_group_id, target_label_group_id, COUNT(*) AS delta FROM {1} GROUP BY "
      "source_label_group_id, target_label_group_id)\n"
      "SELECT {2}, COALESCE(src_lgm.type_id, 0) AS source_label_id, COALESCE(dst_lgm.type_id, 0) AS "
      "target_label_id, SUM(grouped.delta) AS delta\n"
      "FROM grouped\n"
      "LEFT JOIN label_group_member AS src_lgm ON src_lgm.group_id = grouped.source_label_group_id\n"
      "LEFT JOIN label_group_member AS dst_lgm ON dst_lgm.group_id = grouped.target_label_group_id\n"
      "GROUP BY COALESCE(src_lgm.type_id, 0), COALESCE(dst_lgm.type_id, 0);\n",
      kEdgeScopeDelta, endpoints_table, type_id);
}

// Works from the two creation tables alone: values come from p, and the label groups of both ends
// from r.
std::string created_edges_property_delta_sql(std::string_view props_table, std::string_view rels_table,
                                             std::int64_t type_id) {
  return fmt::format(
      "INSERT INTO {0}(type_id, source_label_id, target_label_id, key_id, storage_class, tag, delta)\n"
      "SELECT {1}, COALESCE(src_lgm.type_id, 0) AS source_label_id, COALESCE(dst_lgm.type_id, 0) AS "
      "target_label_id, p.key_id, {2} AS storage_class, {3} AS tag, COUNT(*) AS delta\n"
      "FROM {4} p JOIN {5} r ON r.id = p.edge_id\n"
      "LEFT JOIN label_group_member AS src_lgm ON src_lgm.group_id = r.source_label_group_id\n"
      "LEFT JOIN label_group_member AS dst_lgm ON dst_lgm.group_id = r.target_label_group_id\n"
      "GROUP BY COALESCE(src_lgm.type_id, 0), COALESCE(dst_lgm.type_id, 0), p.key_id, {2}, {3};\n",
      kEdgePropertyDelta, type_id, storage_class_sql("p.value"), tag_sql("p.value"), props_table, rels_table);
}

// The given FROM must name the property table np. The inner join to node means that properties of
// a node already deleted are not counted.
std::string node_properties_delta_sql(DeltaSign sign, std::string_view from, std::string_view where) {
  return node_property_delta_sql(
      "np.value",
      fmt::format("{}\nJOIN node AS n ON n.id = np.node_id\n"
                  "LEFT JOIN label_group_member AS lgm ON lgm.group_id = n.label_group_id{}",
                  from, where_clause(where)),
      signed_count(sign));
}

// Makes a FROM clause limited to one key of the listed owners. For rows t, props node_property,
// alias np, owner node_id, row owner id and key 4, the join condition is np.node_id = w.id AND
// np.key_id = 4.
std::string touched_properties_from_sql(std::string_view rows, std::string_view props, std::string_view alias,
                                        std::string_view owner, std::string_view row_owner, std::string_view key) {
  return fmt::format("FROM {0} w CROSS JOIN {1} AS {2} ON {2}.{3} = w.{4} AND {2}.key_id = {5}", rows, props, alias,
                     owner, row_owner, key);
}

// The given FROM must name the property table ep; the relationship and both end nodes must still
// be stored, or the inner joins lose the row.
std::string edge_properties_delta_sql(DeltaSign sign, std::string_view from, std::string_view where) {
  return fmt::format(
      "INSERT INTO {0}(type_id, source_label_id, target_label_id, key_id, storage_class, tag, delta)\n"
      "SELECT e.type_id, COALESCE(src_lgm.type_id, 0) AS source_label_id, COALESCE(dst_lgm.type_id, 0) AS "
      "target_label_id, ep.key_id, {1} AS storage_class, {2} AS tag, {3} AS delta\n"
      "{4}\nJOIN edge AS e ON e.id = ep.edge_id\n{5}{6}\n"
      "GROUP BY e.type_id, COALESCE(src_lgm.type_id, 0), COALESCE(dst_lgm.type_id, 0), ep.key_id, {1}, {2};\n",
      kEdgePropertyDelta, storage_class_sql("ep.value"), tag_sql("ep.value"), signed_count(sign), from,
      kEdgeEndLabels, where_clause(where));
}

// The given FROM must name the node table n. Removing three nodes with label 3 writes (3, -3);
// when nothing matches, GROUP BY yields no row at all.
std::string nodes_scope_delta_sql(DeltaSign sign, std::string_view from, std::string_view where) {
  return fmt::format(
      "INSERT INTO {0}(label_id, delta)\n"
      "SELECT COALESCE(lgm.type_id, 0) AS label_id, {1} AS delta\n"
      "{2}\nLEFT JOIN label_group_member AS lgm ON lgm.group_id = n.label_group_id{3}\n"
      "GROUP BY COALESCE(lgm.type_id, 0);\n",
      kNodeScopeDelta, signed_count(sign), from, where_clause(where));
}

// One row per pair of end labels: removing a relationship of type 7 from a node with labels 1 and
// 2 to one without labels writes (7, 1, 0, -1) and (7, 2, 0, -1).
std::string edges_scope_delta_sql(DeltaSign sign, std::string_view from, std::string_view where) {
  return fmt::format(
      "INSERT INTO {0}(type_id, source_label_id, target_label_id, delta)\n"
      "SELECT e.type_id, COALESCE(src_lgm.type_id, 0) AS source_label_id, COALESCE(dst_lgm.type_id, 0) AS "
      "target_label_id, {1} AS delta\n"
      "{2}\n{3}{4}\n"
      "GROUP BY e.type_id, COALESCE(src_lgm.type_id, 0), COALESCE(dst_lgm.type_id, 0);\n",
      kEdgeScopeDelta, signed_count(sign), from, kEdgeEndLabels, where_clause(where));
}

}  // namespace zarn::staged::stage4
