/*
 * Builds the SQL text that keeps the graph-shape counter tables in step with bulk changes. Two
 * helpers group values by owner labels, storage class and tag, and the add and subtract statements
 * wrap the same grouping, so a value is taken away from exactly the counters it was added to.
 * Adding is an upsert, subtracting an UPDATE followed by a DELETE. The statements read their input
 * tables when they run, so a caller must subtract while the old values and labels can still be
 * read and add from the new ones.
 */
#include "core/backends/default/runtime/bulk/bulk_shape_counts.h"

#include <fmt/format.h>

namespace zarn::runtime::bulk {
namespace {

// The value text is pasted in three times, so it should be a plain column reference. A blob
// starting with byte 0A gets the tag '0A', while an integer, real or text gets ''.
std::string bulk_tag_sql(const std::string& value) {
  return fmt::format("CASE WHEN typeof({0}) = 'blob' THEN hex(substr({0}, 1, 1)) ELSE '' END", value);
}

// (label_id, storage_class, tag, present_count) of the values, grouped.
std::string grouped_by_node_labels_sql(const std::string& values_sql) {
  // The label join multiplies rows on purpose: one text value on a node with labels 3 and 5 adds 1
  // under each. The LEFT JOIN keeps nodes without labels, whose missing type_id becomes 0.
  // values_sql must give one row per node, or a value is counted more than once. GROUP BY repeats
  // the full expressions of the selected columns.
  return fmt::format(
      "SELECT COALESCE(m.type_id, 0) AS label_id, typeof(v.value) AS storage_class, {0} AS tag, COUNT(*) AS "
      "present_count\n"
      "FROM ({1}) AS v\n"
      "JOIN node AS n ON n.id = v.node_id\n"
      "LEFT JOIN label_group_member AS m ON m.group_id = n.label_group_id\n"
      "WHERE v.value IS NOT NULL\n"
      "GROUP BY COALESCE(m.type_id, 0), typeof(v.value), {0}",
      bulk_tag_sql("v.value"), values_sql);
}

// (source_label_id, target_label_id, key_id, storage_class, tag,
// present_count) of the non-NULL values of `props_table` (edge_id, key_id,
// value), each relationship under the label pairs of its endpoint groups
// read from `map_table`.
std::string grouped_by_edge_labels_sql(const std::string& props_table, const std::string& map_table) {
  // Values are counted per pair of label groups first, and only those few rows are joined to the
  // labels. Ten text values from group {1, 2} to group {3} make one inner row of 10, then (1, 3) =
  // 10 and (2, 3) = 10. The outer SUM is needed because different group pairs can share a label
  // pair.
  return fmt::format(
      "SELECT COALESCE(src_lgm.type_id, 0) AS source_label_id, COALESCE(dst_lgm.type_id, 0) AS target_label_id,\n"
      "  grouped.key_id, grouped.storage_class, grouped.tag, SUM(grouped.present_count) AS present_count\n"
      "FROM (\n"
      "  SELECT m.source_label_group_id, m.target_label_group_id, p.key_id, typeof(p.value) AS storage_class,\n"
      "    {0} AS tag, COUNT(*) AS present_count\n"
      "  FROM {1} AS p\n"
      "  JOIN {2} AS m ON m.edge_id = p.edge_id\n"
      "  WHERE p.value IS NOT NULL\n"
      "  GROUP BY m.source_label_group_id, m.target_label_group_id, p.key_id, typeof(p.value), {0}\n"
      ") AS grouped\n"
      "LEFT JOIN label_group_member AS src_lgm ON src_lgm.group_id = grouped.source_label_group_id\n"
      "LEFT JOIN label_group_member AS dst_lgm ON dst_lgm.group_id = grouped.target_label_group_id\n"
      "GROUP BY COALESCE(src_lgm.type_id, 0), COALESCE(dst_lgm.type_id, 0), grouped.key_id, grouped.storage_class,\n"
      "  grouped.tag",
      bulk_tag_sql("p.value"), props_table, map_table);
}

}  // namespace

// Ids 4 and 9 give SELECT 4 AS label_id UNION ALL SELECT 9; the first SELECT names the column for
// both. UNION ALL keeps repeats, so the ids must be distinct or a label is counted twice.
std::string label_rows_sql(const std::vector<std::int64_t>& label_ids) {
  std::string rows;
  // Label 0 stands for nodes without labels, so the cross joins below still find one row for them.
  if (label_ids.empty()) return "(\nSELECT 0 AS label_id\n)";
  for (std::size_t i = 0; i < label_ids.size(); ++i) {
    rows += i == 0 ? fmt::format("SELECT {} AS label_id", label_ids[i])
                   : fmt::format("\nUNION ALL\nSELECT {}", label_ids[i]);
  }
  return "(\n" + rows + "\n)";
}

std::string node_scope_add_sql(const std::string& count_sql, const std::string& label_rows) {
  // The count sits in a derived table so that it is written once and then shared by the labels.
  // The WHERE keeps a zero count from creating a row. In the DO UPDATE the bare owner_count is the
  // stored value and excluded.owner_count the one being added.
  return fmt::format(
      "INSERT INTO graph_shape_node_scope(label_id, owner_count)\n"
      "SELECT labels.label_id, counted.owner_count\n"
      "FROM (SELECT ({}) AS owner_count) AS counted\n"
      "CROSS JOIN {} AS labels\n"
      "WHERE counted.owner_count > 0\n"
      "ON CONFLICT(label_id) DO UPDATE\n"
      "  SET owner_count = owner_count + excluded.owner_count;\n",
      count_sql, label_rows);
}

std::string property_counts_for_labels_sql(const std::string& props_table, const std::string& label_rows) {
  // No join to node is needed, since every value goes under every label given. Three text values
  // of key 8 with labels 4 and 9 add 3 to each of two counters. Nodes with differing labels need
  // property_counts_add_sql instead.
  return fmt::format(
      "INSERT INTO graph_shape_node_property(label_id, key_id, storage_class, tag, present_count)\n"
      "SELECT labels.label_id, grouped.key_id, grouped.storage_class, grouped.tag, grouped.present_count\n"
      "FROM (\n"
      "  SELECT p.key_id, typeof(p.value) AS storage_class, {0} AS tag, COUNT(*) AS present_count\n"
      "  FROM {1} AS p\n"
      "  WHERE p.value IS NOT NULL\n"
      "  GROUP BY p.key_id, typeof(p.value), {0}\n"
      ") AS grouped\n"
      "CROSS JOIN {2} AS labels\n"
      "WHERE 1\n"
      "ON CONFLICT(label_id, key_id, storage_class, tag) DO UPDATE\n"
      "  SET present_count = present_count + excluded.present_count;\n",
      bulk_tag_sql("p.value"), props_table, label_rows);
}

std::string property_counts_add_sql(const std::string& values_sql, std::int64_t key_id) {
  // WHERE 1 filters nothing. SQLite needs a WHERE between the SELECT's FROM and ON CONFLICT,
  // because it could otherwise read ON as the start of a join condition. The key is a constant
  // here, as values_sql carries none.
  return fmt::format(
      "INSERT INTO graph_shape_node_property(label_id, key_id, storage_class, tag, present_count)\n"
      "SELECT counted.label_id, {0}, counted.storage_class, counted.tag, counted.present_count\n"
      "FROM (\n{1}\n) AS counted\n"
      "WHERE 1\n"
      "ON CONFLICT(label_id, key_id, storage_class, tag) DO UPDATE\n"
      "  SET present_count = present_count + excluded.present_count;\n",
      key_id, grouped_by_node_labels_sql(values_sql));
}

std::string property_counts_subtract_sql(const std::string& values_sql, std::int64_t key_id) {
  // An UPDATE, never an upsert: a negative count must not be inserted even
  // for a moment (the counters' CHECK refuses it).
  return fmt::format(
      "UPDATE graph_shape_node_property\n"
      "SET present_count = graph_shape_node_property.present_count - counted.present_count\n"
      "FROM (\n{1}\n) AS counted\n"
      "WHERE graph_shape_node_property.label_id = counted.label_id\n"
      "  AND graph_shape_node_property.key_id = {0}\n"
      "  AND graph_shape_node_property.storage_class = counted.storage_class\n"
      "  AND graph_shape_node_property.tag = counted.tag;\n"
      "DELETE FROM graph_shape_node_property WHERE key_id = {0} AND present_count <= 0;\n",
      key_id, grouped_by_node_labels_sql(values_sql));
}

std::string edge_scope_add_sql(const std::string& table, std::int64_t type_id) {
  // Like the edge values, relationships are counted per group pair before the labels multiply
  // them. With 4 relationships from group {1, 2} to a group without labels, (1, 0) and (2, 0) each
  // grow by 4. The GROUP BY before ON CONFLICT already ends the join, so no WHERE 1 is needed.
  return fmt::format(
      "INSERT INTO graph_shape_edge_scope(type_id, source_label_id, target_label_id, owner_count)\n"
      "SELECT {0}, COALESCE(src_lgm.type_id, 0) AS source_label_id, COALESCE(dst_lgm.type_id, 0) AS target_label_id,\n"
      "  SUM(grouped.owner_count) AS owner_count\n"
      "FROM (\n"
      "  SELECT source_label_group_id, target_label_group_id, COUNT(*) AS owner_count\n"
      "  FROM {1}\n"
      "  GROUP BY source_label_group_id, target_label_group_id\n"
      ") AS grouped\n"
      "LEFT JOIN label_group_member AS src_lgm ON src_lgm.group_id = grouped.source_label_group_id\n"
      "LEFT JOIN label_group_member AS dst_lgm ON dst_lgm.group_id = grouped.target_label_group_id\n"
      "GROUP BY COALESCE(src_lgm.type_id, 0), COALESCE(dst_lgm.type_id, 0)\n"
      "ON CONFLICT(type_id, source_label_id, target_label_id) DO UPDATE\n"
      "  SET owner_count = owner_count + excluded.owner_count;\n",
      type_id, table);
}

std::string edge_property_counts_add_sql(const std::string& props_table, const std::string& map_table,
                                         std::int64_t type_id) {
  // Unlike the node form, the key comes from the rows, so one statement covers several keys at
  // once. The relationship type is the constant, so props_table must hold values of that one type.
  return fmt::format(
      "INSERT INTO graph_shape_edge_property(type_id, source_label_id, target_label_id, key_id, storage_class, tag,\n"
      "  present_count)\n"
      "SELECT {0}, counted.source_label_id, counted.target_label_id, counted.key_id, counted.storage_class,\n"
      "  counted.tag, counted.present_count\n"
      "FROM (\n{1}\n) AS counted\n"
      "WHERE 1\n"
      "ON CONFLICT(type_id, source_label_id, target_label_id, key_id, storage_class, tag) DO UPDATE\n"
      "  SET present_count = present_count + excluded.present_count;\n",
      type_id, grouped_by_edge_labels_sql(props_table, map_table));
}

std::string edge_property_counts_subtract_sql(const std::string& props_table, const std::string& map_table,
                                              std::int64_t type_id) {
  // An UPDATE for the reason given for nodes.
  return fmt::format(
      "UPDATE graph_shape_edge_property\n"
      "SET present_count = graph_shape_edge_property.present_count - counted.present_count\n"
      "FROM (\n{1}\n) AS counted\n"
      "WHERE graph_shape_edge_property.type_id = {0}\n"
      "  AND graph_shape_edge_property.source_label_id = counted.source_label_id\n"
      "  AND graph_shape_edge_property.target_label_id = counted.target_label_id\n"
      "  AND graph_shape_edge_property.key_id = counted.key_id\n"
      "  AND graph_shape_edge_property.storage_class = counted.storage_class\n"
      "  AND graph_shape_edge_property.tag = counted.tag;\n"
      "DELETE FROM graph_shape_edge_property WHERE type_id = {0} AND present_count <= 0;\n",
      type_id, grouped_by_edge_labels_sql(props_table, map_table));
}

}  // namespace zarn::runtime::bulk
