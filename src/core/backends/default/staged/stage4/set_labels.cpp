// SET n:A and REMOVE n:A: every bound node moves to the label group of its
// new label set. The new set is worked out once per distinct old group, and
// a group missing so far is created (groups are only ever added).

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

#include "core/backends/default/sql/quote.h"
#include "core/backends/default/staged/stage4/graph_shape_deltas.h"
#include "core/backends/default/staged/stage4/set_write.h"

namespace zarn::staged::stage4 {

namespace set_labels_detail {

// The graph-shape counts of the moved nodes, their properties and every
// relationship touching them, under their current labels.
std::string moved_nodes_delta(DeltaSign sign, std::string_view nodes, std::string_view edges) {
  const std::string node_ids = fmt::format("SELECT node_id FROM {}", nodes);
  const std::string edge_ids = fmt::format("SELECT edge_id FROM {}", edges);
  // Each part reads the labels as they are when it runs, so the same call gives the old counts
  // before the UPDATE and the new ones after it. Both calls must cover the same nodes and edges,
  // or the counts drift.
  return nodes_scope_delta_sql(sign, "FROM node AS n", fmt::format("n.id IN ({})", node_ids)) +
         node_properties_delta_sql(sign, "FROM node_property AS np", fmt::format("np.node_id IN ({})", node_ids)) +
         edges_scope_delta_sql(sign, "FROM edge AS e", fmt::format("e.id IN ({})", edge_ids)) +
         edge_properties_delta_sql(sign, "FROM edge_property AS ep", fmt::format("ep.edge_id IN ({})", edge_ids));
}

// The member rows of each old group's new label set.
std::string new_members_sql(std::string_view nodes, std::string_view members, const std::vector<std::int64_t>& ids,
                            bool add) {
  // Nodes sharing an old group produce the same rows here, and OR IGNORE keeps one of each.
  std::string out = fmt::format(
      "INSERT OR IGNORE INTO {0}(old_group_id, type_id)\nSELECT a.old_group_id, lgm.type_id\nFROM {1} a\n"
      "JOIN label_group_member lgm ON lgm.group_id = a.old_group_id",
      members, nodes);
  // Removing type 5 from a group {2, 5} leaves the row for 2; a group that loses every label has
  // no member rows at all.
  if (!add) return out + fmt::format("\nWHERE lgm.type_id NOT IN ({});\n", fmt::join(ids, ", "));
  out += ";\n";
  // Added types are inserted straight from the node table, not through the member join, so a group
  // without any label gets them too. A type the group already has is ignored.
  for (const std::int64_t id : ids) {
    out += fmt::format("INSERT OR IGNORE INTO {}(old_group_id, type_id)\nSELECT old_group_id, {}\nFROM {};\n", members,
                       id, nodes);
  }
  return out;
}

}  // namespace set_labels_detail

using namespace set_labels_detail;

// Plans one SQL batch whose order matters: record each node's old group, derive the new label
// sets, create missing groups, then move the nodes. With no label ids it plans nothing.
void plan_label_transition(const WriteTarget& target, const engine::ir::SetEntity& node,
                           std::vector<std::int64_t> label_ids, bool add, std::uint64_t& temp_counter, Steps& steps) {
  const EntitySql entity = entity_sql(target, node);
  std::sort(label_ids.begin(), label_ids.end());
  label_ids.erase(std::unique(label_ids.begin(), label_ids.end()), label_ids.end());
  if (label_ids.empty()) return;
  const std::string nodes = next_temp_name("__label_transition_nodes", temp_counter);
  const std::string members = next_temp_name("__label_transition_members", temp_counter);
  const std::string targets = next_temp_name("__label_transition_targets", temp_counter);
  const bool keep = target.context.keep_graph_shape;
  const std::string edges = keep ? next_temp_name("__label_transition_edges", temp_counter) : std::string();

  // A node bound in several rows is recorded once, and rows where it is NULL are left out. Keeping
  // the old group here lets the final UPDATE look up its target by that group.
  std::string sql = fmt::format(
      "DROP TABLE IF EXISTS {0};\nDROP TABLE IF EXISTS {1};\nDROP TABLE IF EXISTS {2};\n"
      "CREATE TEMP TABLE {0}(\nnode_id INTEGER PRIMARY KEY,\nold_group_id INTEGER NOT NULL\n) WITHOUT ROWID;\n"
      "INSERT OR IGNORE INTO {0}(node_id, old_group_id)\nSELECT DISTINCT {3}, n.label_group_id\nFROM {4} b\n"
      "JOIN node n ON n.id = {3}\nWHERE {3} IS NOT NULL;\n"
      "CREATE TEMP TABLE {1}(\nold_group_id INTEGER NOT NULL,\ntype_id INTEGER NOT NULL,\n"
      "PRIMARY KEY(old_group_id, type_id)\n) WITHOUT ROWID;\n",
      nodes, members, targets, entity.id, target.binds);
  sql += new_members_sql(nodes, members, label_ids, add);
  // The signature identifies a label set by its type ids in ascending order: {2} and {2, 5} with 5
  // added both give "2,5" and so end in the same group. COALESCE covers the set without labels,
  // where group_concat yields NULL and the NOT NULL column would refuse it. Ordinals start at 0
  // within each old group; without that partition, the two groups above would be numbered 0 to 3
  // together instead of 0 and 1 each.
  sql += fmt::format(
      "CREATE TEMP TABLE {0}(\nold_group_id INTEGER PRIMARY KEY,\nsignature TEXT NOT NULL,\n"
      "labels_json TEXT NOT NULL,\nnew_group_id INTEGER\n) WITHOUT ROWID;\n"
      "INSERT INTO {0}(old_group_id, signature, labels_json)\nSELECT\na.old_group_id,\nCOALESCE((\n"
      "SELECT group_concat(type_id, ',')\nFROM (\nSELECT m.type_id\nFROM {1} m\n"
      "WHERE m.old_group_id = a.old_group_id\nORDER BY m.type_id\n)\n), '') AS signature,\nCOALESCE((\n"
      "SELECT json_group_array(type)\nFROM (\nSELECT lt.type\nFROM {1} m\nJOIN label_type lt ON lt.id = m.type_id\n"
      "WHERE m.old_group_id = a.old_group_id\nORDER BY m.type_id\n)\n), json_array()) AS labels_json\n"
      "FROM (SELECT DISTINCT old_group_id FROM {2}) a;\n"
      "INSERT OR IGNORE INTO label_group(signature, labels_json)\nSELECT signature, labels_json\nFROM {0};\n"
      "INSERT OR IGNORE INTO label_group_member(group_id, type_id, ordinal)\nSELECT\nlg.id,\nm.type_id,\n"
      "ROW_NUMBER() OVER (PARTITION BY t.old_group_id ORDER BY m.type_id) - 1\nFROM {0} t\n"
      "JOIN label_group lg ON lg.signature = t.signature\nJOIN {1} m ON m.old_group_id = t.old_group_id;\n"
      "UPDATE {0}\nSET new_group_id = (\nSELECT lg.id\nFROM label_group lg\nWHERE lg.signature = {0}.signature\n);\n",
      targets, members, nodes);
  if (keep) {
    // The primary key keeps an edge once even when it is a self-loop or joins two moved nodes, so
    // it isn't counted twice. CROSS JOIN makes SQLite start from the moved nodes and probe edge by
    // index, and INDEXED BY makes the statement fail if that index is missing.
    sql += fmt::format(
        "DROP TABLE IF EXISTS {0};\nCREATE TEMP TABLE {0}(edge_id INTEGER PRIMARY KEY) WITHOUT ROWID;\n"
        "INSERT OR IGNORE INTO {0}(edge_id) SELECT e.id FROM {1} AS a CROSS JOIN edge AS e "
        "INDEXED BY idx_edge_from_type_to_id WHERE e.from_node = a.node_id;\n"
        "INSERT OR IGNORE INTO {0}(edge_id) SELECT e.id FROM {1} AS a CROSS JOIN edge AS e "
        "INDEXED BY idx_edge_to_type_from_id WHERE e.to_node = a.node_id;\n",
        edges, nodes);
    // Has to run before the UPDATE, while the nodes still carry their old labels.
    sql += moved_nodes_delta(DeltaSign::Remove, nodes, edges);
  }
  // The WHERE limits the update to recorded nodes; without it, the subquery would find no row for
  // the others and set their group to NULL.
  sql += fmt::format(
      "UPDATE node\nSET label_group_id = (\nSELECT t.new_group_id\nFROM {0} a\n"
      "JOIN {1} t ON t.old_group_id = a.old_group_id\nWHERE a.node_id = node.id\n)\n"
      "WHERE id IN (SELECT node_id FROM {0});\n",
      nodes, targets);
  if (keep) sql += moved_nodes_delta(DeltaSign::Add, nodes, edges) + fmt::format("DROP TABLE IF EXISTS {};\n", edges);
  sql += fmt::format("DROP TABLE IF EXISTS {};\nDROP TABLE IF EXISTS {};\nDROP TABLE IF EXISTS {};", nodes, members,
                     targets);
  push_sql(steps, std::move(sql));
}

}  // namespace zarn::staged::stage4
