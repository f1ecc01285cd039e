/*
 * Builds the SQL text of a bulk node delete as an ordered list of batches; nothing is run here.
 * The batches meet in two temp tables: the caller's node ids, and the edge ids that the first
 * batch gathers and the later ones read. Deltas are computed by joining those ids with the stored
 * rows, so they must run while the rows still exist, and the work tables go last.
 */
#include "core/backends/default/runtime/detach_delete_script.h"

#include <fmt/format.h>

#include "core/backends/default/staged/stage4/graph_shape_deltas.h"
#include "core/backends/default/staged/stage4/graph_shape_flush.h"

namespace zarn::runtime {

namespace detach_delete_script_detail {

namespace stage4 = staged::stage4;

// A leftover table of a failed earlier run is dropped first.
std::string collect_edges_sql() {
  // A loop on node 5 is found by both selects; the primary key with OR IGNORE keeps it once. In
  // SQLite, CROSS JOIN fixes the collected nodes as the outer loop, and INDEXED BY makes the
  // statement fail rather than scan `edge` when the named index can't be used.
  return fmt::format(
      "DROP TABLE IF EXISTS temp.{0};\n"
      "CREATE TEMP TABLE {0}(\n  edge_id INTEGER PRIMARY KEY\n) WITHOUT ROWID;\n"
      "INSERT OR IGNORE INTO {0}(edge_id)\n"
      "SELECT e.id\nFROM {1} AS n\nCROSS JOIN edge AS e INDEXED BY idx_edge_from_type_to_id\n"
      "WHERE e.from_node = n.node_id;\n"
      "INSERT OR IGNORE INTO {0}(edge_id)\n"
      "SELECT e.id\nFROM {1} AS n\nCROSS JOIN edge AS e INDEXED BY idx_edge_to_type_from_id\n"
      "WHERE e.to_node = n.node_id;",
      kDetachDeleteEdges, kDetachDeleteNodes);
}

std::string shape_deltas_sql(const std::string& node_delta_sql) {
  const std::string edges = fmt::format("FROM {} AS d\nJOIN edge AS e ON e.id = d.edge_id", kDetachDeleteEdges);
  const std::string edge_properties =
      fmt::format("FROM {} AS d\nJOIN edge_property AS ep ON ep.edge_id = d.edge_id", kDetachDeleteEdges);
  // The table definitions lead because the delta statements after them write there.
  // `node_delta_sql` is appended as it stands, and an empty one leaves the relationship deltas
  // alone.
  return stage4::graph_shape_delta_tables_sql() + "\n" +
         stage4::edges_scope_delta_sql(stage4::DeltaSign::Remove, edges, "") +
         stage4::edge_properties_delta_sql(stage4::DeltaSign::Remove, edge_properties, "") + node_delta_sql;
}

std::string deletes_sql() {
  // Properties go before their owners and relationships before nodes, so no row is left pointing
  // at one already deleted.
  return fmt::format(
      "\nDELETE FROM edge_property\nWHERE edge_id IN (SELECT edge_id FROM {0});\n"
      "DELETE FROM edge\nWHERE id IN (SELECT edge_id FROM {0});\n"
      "DELETE FROM node_property\nWHERE node_id IN (SELECT node_id FROM {1});\n"
      "DELETE FROM node\nWHERE id IN (SELECT node_id FROM {1});",
      kDetachDeleteEdges, kDetachDeleteNodes);
}

std::string finish_sql() {
  return fmt::format(
      "{}\nDROP TABLE IF EXISTS temp.__zarn_detach_delete_values;\nDROP TABLE IF EXISTS temp.{};\n"
      "DROP TABLE IF EXISTS temp.{};",
      stage4::graph_shape_delta_flush_all_sql(), kDetachDeleteNodes, kDetachDeleteEdges);
}

}  // namespace detach_delete_script_detail

std::vector<std::string> detach_delete_script(const std::string& node_delta_sql, const std::string& dirty_marks_sql,
                                              const std::string& dirty_restore_sql) {
  using namespace detach_delete_script_detail;
  std::vector<std::string> batches{collect_edges_sql(), shape_deltas_sql(node_delta_sql)};
  // The marks must precede the deletes, as they also drop the triggers that the restore batch
  // recreates.
  if (!dirty_marks_sql.empty()) batches.push_back(dirty_marks_sql);
  batches.push_back(deletes_sql());
  if (!dirty_restore_sql.empty()) batches.push_back(dirty_restore_sql);
  batches.push_back(finish_sql());
  return batches;
}

std::string detach_delete_collect_edges_sql() { return detach_delete_script_detail::collect_edges_sql(); }

std::string detach_delete_shape_deltas_sql(const std::string& node_delta_sql) {
  return detach_delete_script_detail::shape_deltas_sql(node_delta_sql);
}

std::string detach_delete_node_delta_sql() {
  namespace stage4 = staged::stage4;
  // Inner joins: a collected id without a stored node adds no delta.
  const std::string nodes = fmt::format("FROM {} AS d\nJOIN node AS n ON n.id = d.node_id", kDetachDeleteNodes);
  const std::string properties = fmt::format("FROM {} AS d\nJOIN node_property AS np ON np.node_id = d.node_id",
                                             kDetachDeleteNodes);
  return stage4::nodes_scope_delta_sql(stage4::DeltaSign::Remove, nodes, "") +
         stage4::node_properties_delta_sql(stage4::DeltaSign::Remove, properties, "");
}

}  // namespace zarn::runtime
