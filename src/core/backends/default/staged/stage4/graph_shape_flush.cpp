/*
 * Builds the SQL scripts that open and close a block of graph-shape bookkeeping; each function
 * returns text and runs nothing. One static list describes the four counters with their delta and
 * grouped tables, and the create, fold and drop scripts are generated from it. The script that
 * creates the delta tables has to run before any delta is written. A flush ends by dropping those
 * tables, so the next block has to create them again.
 */
#include "core/backends/default/staged/stage4/graph_shape_flush.h"

#include <fmt/format.h>

#include <string_view>
#include <vector>

namespace zarn::staged::stage4 {

namespace graph_shape_flush_detail {

// How one counter is folded. `columns` has to define each name in `keys` plus a delta column,
// since the fold groups by the keys and sums delta. `counter_alias` serves only the NOT EXISTS
// test of the insert.
struct ShapeSection {
  std::string_view delta;
  std::string_view grouped;
  std::string_view counter;
  std::string_view count;
  std::string_view counter_alias;
  std::vector<std::string_view> keys;
  std::string_view columns;  // the delta table's column definitions
};

// The order is that of the bytes in ShapeSections: the flush pairs sections[i] with entry i, so a
// swapped entry would fold the wrong table.
const std::array<ShapeSection, 4>& shape_sections() {
  static const std::array<ShapeSection, 4> sections{{
      {kNodeScopeDelta, "__zarn_gs_node_scope_grouped", "graph_shape_node_scope", "owner_count", "noc",
       {"label_id"}, "label_id INTEGER NOT NULL, delta INTEGER NOT NULL"},
      {kNodePropertyDelta, "__zarn_gs_node_property_grouped", "graph_shape_node_property", "present_count", "nptc",
       {"label_id", "key_id", "storage_class", "tag"},
       "label_id INTEGER NOT NULL, key_id INTEGER NOT NULL, storage_class TEXT NOT NULL, tag TEXT NOT NULL, "
       "delta INTEGER NOT NULL"},
      {kEdgeScopeDelta, "__zarn_gs_edge_scope_grouped", "graph_shape_edge_scope", "owner_count", "eoc",
       {"type_id", "source_label_id", "target_label_id"},
       "type_id INTEGER NOT NULL, source_label_id INTEGER NOT NULL, target_label_id INTEGER NOT NULL, delta "
       "INTEGER NOT NULL"},
      {kEdgePropertyDelta, "__zarn_gs_edge_property_grouped", "graph_shape_edge_property", "present_count", "eptc",
       {"type_id", "source_label_id", "target_label_id", "key_id", "storage_class", "tag"},
       "type_id INTEGER NOT NULL, source_label_id INTEGER NOT NULL, target_label_id INTEGER NOT NULL, key_id "
       "INTEGER NOT NULL, storage_class TEXT NOT NULL, tag TEXT NOT NULL, delta INTEGER NOT NULL"},
  }};
  return sections;
}

constexpr std::array<std::string_view, 11> kTriggerNames{
    "__zarn_gs_node_insert",          "__zarn_gs_node_delete",          "__zarn_gs_node_label_update",
    "__zarn_gs_node_property_insert", "__zarn_gs_node_property_delete", "__zarn_gs_node_property_update",
    "__zarn_gs_edge_insert",          "__zarn_gs_edge_delete",          "__zarn_gs_edge_property_insert",
    "__zarn_gs_edge_property_delete", "__zarn_gs_edge_property_update",
};

// "{prefix}{key}{suffix}" per key, joined.
std::string each_key(const ShapeSection& section, std::string_view pattern, std::string_view separator) {
  // The pattern is itself a format string, filled once per key, so a caller that formats it first
  // writes the key slot as {{0}}. With keys label_id and key_id, the pattern "g.{}" gives
  // "g.label_id, g.key_id".
  std::string out;
  for (std::string_view key : section.keys) {
    if (!out.empty()) out += separator;
    out += fmt::format(fmt::runtime(pattern), key);
  }
  return out;
}

std::string drop_work_tables_sql() {
  std::string out;
  for (const auto& section : shape_sections()) out += fmt::format("DROP TABLE IF EXISTS {};\n", section.delta);
  for (const auto& section : shape_sections()) out += fmt::format("DROP TABLE IF EXISTS {};\n", section.grouped);
  return out;
}

// Nets the deltas into the grouped table, then updates, optionally inserts and finally deletes.
// With a counter at 5 and deltas +1, +1 and -1 the group nets +1 and the counter becomes 6; with a
// net of -5 it becomes 0 and its row goes.
std::string fold_section_sql(const ShapeSection& s, bool allow_insert) {
  const std::string keys = each_key(s, "{}", ", ");
  // The net change is SUM(delta): a bare "delta" in HAVING would name the
  // delta column of an arbitrary row of the group, not the sum.
  std::string out = fmt::format(
      "CREATE TEMP TABLE {0} AS SELECT {1}, SUM(delta) AS delta FROM {2} GROUP BY {1} HAVING SUM(delta) <> 0;\n",
      s.grouped, keys, s.delta);
  const std::string match = each_key(s, fmt::format("g.{{0}} = {}.{{0}}", s.counter), " AND ");
  out += fmt::format(
      "UPDATE {0} SET {1} = {1} + (SELECT g.delta FROM {2} g WHERE {3}) WHERE EXISTS (SELECT 1 FROM {2} g WHERE "
      "{3});\n",
      s.counter, s.count, s.grouped, match);
  // The insert has to follow the update: a counter made first would match the update too and take
  // its net change twice.
  if (allow_insert) {
    out += fmt::format(
        "INSERT INTO {0}({1}, {2}) SELECT {3}, g.delta FROM {4} g WHERE g.delta > 0 AND NOT EXISTS (SELECT 1 FROM "
        "{0} {5} WHERE {6});\n",
        s.counter, keys, s.count, each_key(s, "g.{}", ", "), s.grouped, s.counter_alias,
        each_key(s, fmt::format("{}.{{0}} = g.{{0}}", s.counter_alias), " AND "));
  }
  out += fmt::format("DELETE FROM {0} WHERE {1} <= 0;\n", s.counter, s.count);
  return out;
}

}  // namespace graph_shape_flush_detail

using namespace graph_shape_flush_detail;

std::string graph_shape_delta_tables_sql() {
  std::string out = drop_work_tables_sql();
  for (const auto& section : shape_sections()) {
    out += fmt::format("CREATE TEMP TABLE {}({});\n", section.delta, section.columns);
  }
  return out;
}

std::string graph_shape_trigger_drop_sql() {
  std::string out;
  for (std::string_view name : kTriggerNames) out += fmt::format("DROP TRIGGER IF EXISTS {};\n", name);
  return out;
}

std::string graph_shape_delta_flush_sql(const ShapeSections& sections, bool allow_insert, bool drop_triggers) {
  std::string out;
  // A grouped table left over from before would make the CREATE in the fold fail.
  for (const auto& section : shape_sections()) out += fmt::format("DROP TABLE IF EXISTS {};\n", section.grouped);
  // A section with a zero byte is not folded, and its deltas are lost when the work tables are
  // dropped below.
  for (std::size_t i = 0; i < sections.size(); ++i) {
    if (sections[i] != 0) out += fold_section_sql(shape_sections()[i], allow_insert);
  }
  if (drop_triggers) out += graph_shape_trigger_drop_sql();
  return out + drop_work_tables_sql();
}

std::string graph_shape_delta_flush_all_sql() { return graph_shape_delta_flush_sql({1, 1, 1, 1}, false, false); }

}  // namespace zarn::staged::stage4
