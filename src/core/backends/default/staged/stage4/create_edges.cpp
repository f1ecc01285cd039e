/*
 * Plans the SQL steps that create one relationship for each row of the binds table. create_edge
 * resolves both ends through endpoint_sql, inserts the edges, and, when something later needs
 * their ids, pairs each row number with its new id in a temp table. write_edge_properties then
 * reads that table, so it must run before the table is dropped. Nodes of the same CREATE have to
 * be planned first, because endpoint_sql looks them up in node_tables_.
 */
#include <fmt/format.h>

#include "core/backends/default/sql/compound_selects.h"
#include "core/backends/default/sql/quote.h"
#include "core/backends/default/staged/stage4/create_planner.h"
#include "core/backends/default/staged/stage4/graph_shape_deltas.h"
#include "core/backends/default/staged/stage4/property_upserts.h"
#include "core/backends/default/staged/stage4/write_constants.h"

namespace zarn::staged::stage4 {

using engine::ir::CreateEdgeSpec;
using engine::ir::CreateNodeRef;

namespace create_edges_detail {

std::string joins_text(const EndpointSql& from, const EndpointSql& to) {
  std::string out;
  for (const EndpointSql* end : {&from, &to}) {
    if (end->join) out += "\n" + *end->join;
  }
  return out;
}

}  // namespace create_edges_detail

using namespace create_edges_detail;

EndpointSql CreatePlanner::endpoint_sql(const CreateNodeRef& ref) const {
  std::string name;
  if (const auto* anonymous = std::get_if<CreateNodeRef::Anonymous>(&ref.node)) {
    name = anonymous_node_key(anonymous->index);
  } else if (const auto* created = std::get_if<CreateNodeRef::New>(&ref.node)) {
    name = created->name;
  } else {
    name = std::get<CreateNodeRef::Existing>(ref.node).name;
  }
  // Only created nodes without a binds column are in node_tables_; they are reached by joining
  // their temp table on the row number. A created node that has a column is missing here on
  // purpose and is read from the binds row, which create_node has filled by then.
  if (const auto table = node_tables_.find(name); table != node_tables_.end()) {
    const auto& [t, alias] = table->second;
    return {alias + ".id", fmt::format("JOIN {0} {1} ON {1}.__rn = b.__rn", t, alias)};
  }
  // A bound node: its id column, or the entity id of a value holding it.
  return {bound_node_id_sql(target_.schema, name, "b"), std::nullopt};
}

void CreatePlanner::create_edge(const CreateEdgeSpec& edge) {
  const std::string& binds = target_.binds;
  const EndpointSql from = endpoint_sql(edge.from);
  const EndpointSql to = endpoint_sql(edge.to);
  const std::string joins = joins_text(from, to);
  // A named relationship the binds table carries is bound through its
  // column; a row where it is bound already creates nothing.
  std::optional<std::string> column;
  if (edge.name && schema_has_column(target_.schema, id_column_of(*edge.name))) {
    column = sql::quote_ident(id_column_of(*edge.name));
  }
  const std::string where = column ? fmt::format("WHERE b.{} IS NULL", *column) : "";
  const std::int64_t type_id = edge_type_id_of(target_.context, edge.type);
  // Runs before any step of this edge is queued, so a duplicate key leaves no half-planned edge
  // behind.
  check_create_keys(edge.literal_props, edge.dynamic_props, "relationship");
  // Rows whose endpoints are not nodes (an unbound variable, a value that
  // is no node) drop out at the joins with node.
  const std::string endpoints = fmt::format(
      "(SELECT b.__rn AS __rn, {} AS from_node, {} AS to_node FROM {} b {} {}) AS endpoints JOIN node AS src ON "
      "src.id = endpoints.from_node JOIN node AS dst ON dst.id = endpoints.to_node",
      from.id, to.id, binds, joins, where);

  // With no column to fill, no properties and no shape deltas, nothing needs the new ids, so a
  // single INSERT does the work without temp tables.
  if (!column && edge.literal_props.empty() && edge.dynamic_props.empty() && !keep_shape()) {
    push_sql(steps_, fmt::format("INSERT INTO edge(from_node, to_node, type_id) SELECT endpoints.from_node, "
                                 "endpoints.to_node, {} FROM {} ORDER BY endpoints.__rn;\n",
                                 type_id, endpoints));
    return;
  }
  const std::string src = next_temp_name("__new_rel_src", counter_);
  const std::string rel = next_temp_name("__new_rel", counter_);
  // The ids are worked out from the last one: the edges go in by __rn, so with last 105 and 3 rows
  // the base is 102 and the rows get 103, 104 and 105. The source rows are stored first so that
  // the count and order cannot change in between. Both temp tables are WITHOUT ROWID, so filling
  // them leaves last_insert_rowid() alone; no other insert may come between the edge INSERT and
  // the numbering. With no rows, the old last id is never used.
  push_sql(steps_,
           fmt::format("DROP TABLE IF EXISTS {0};\nDROP TABLE IF EXISTS {1};\n"
                       "CREATE TEMP TABLE {0}(__rn INTEGER PRIMARY KEY, from_node INTEGER NOT NULL, to_node INTEGER "
                       "NOT NULL, source_label_group_id INTEGER NOT NULL, target_label_group_id INTEGER NOT NULL) "
                       "WITHOUT ROWID;\n"
                       "INSERT INTO {0}(__rn, from_node, to_node, source_label_group_id, target_label_group_id) "
                       "SELECT endpoints.__rn, endpoints.from_node, endpoints.to_node, src.label_group_id, "
                       "dst.label_group_id FROM {2} ORDER BY endpoints.__rn;\n"
                       "INSERT INTO edge(from_node, to_node, type_id) SELECT from_node, to_node, {3} FROM {0} ORDER "
                       "BY __rn;\n"
                       "CREATE TEMP TABLE {1}(__rn INTEGER PRIMARY KEY, id INTEGER NOT NULL UNIQUE, from_node "
                       "INTEGER NOT NULL, to_node INTEGER NOT NULL, source_label_group_id INTEGER NOT NULL, "
                       "target_label_group_id INTEGER NOT NULL) WITHOUT ROWID;\n"
                       "INSERT INTO {1}(__rn, id, from_node, to_node, source_label_group_id, target_label_group_id) "
                       "WITH base AS (SELECT last_insert_rowid() AS last, (SELECT COUNT(*) FROM {0}) AS n) SELECT "
                       "src.__rn, (base.last - base.n) + ROW_NUMBER() OVER (ORDER BY src.__rn) AS id, "
                       "src.from_node, src.to_node, src.source_label_group_id, src.target_label_group_id FROM {0} "
                       "src, base ORDER BY src.__rn;\n",
                       src, rel, endpoints, type_id));
  // The delta reads the source table, which also holds the label groups of both ends, so it has to
  // come before the drop below.
  if (keep_shape()) push_sql(steps_, created_edges_scope_delta_sql(src, type_id));
  // This waits until the edges are in, because a filled column would shut its row out of the WHERE
  // above. A row that dropped out at the node joins has no match in the temp table and keeps its
  // NULL.
  if (column) {
    push_sql(steps_, fmt::format("UPDATE {0} SET {1} = (SELECT id FROM {2} m WHERE m.__rn = {0}.__rn) WHERE {1} IS "
                                 "NULL;\n",
                                 binds, *column, rel));
  }
  write_edge_properties(edge, rel, type_id);
  push_sql(steps_, fmt::format("DROP TABLE IF EXISTS {};\nDROP TABLE IF EXISTS {};\n", src, rel));
}

// Gathers one SELECT for each property, all with the columns edge_id, key_id and value, so that
// they can be combined and written together. `rels` must still hold the row number and id of each
// new edge.
void CreatePlanner::write_edge_properties(const CreateEdgeSpec& edge, const std::string& rels, std::int64_t type_id) {
  const Stage4Context& context = target_.context;
  std::vector<std::string> selects;
  for (const auto& [key, value] : edge.literal_props) {
    const ConstSql literal = stage4_const_sql_with_null(value);
    // A null constant means the property is absent, so no row is written for it.
    if (literal.is_null) continue;
    selects.push_back(fmt::format("SELECT id AS edge_id, {} AS key_id, ({}) AS value FROM {}",
                                  stage4_key_id_of(context, key), literal.text, rels));
  }
  for (const auto& [key, value] : edge.dynamic_props) {
    const std::int64_t key_id = stage4_key_id_of(context, key);
    RowJoins joins;
    // This call fills `joins` as a side effect, so it stays a statement of its own: inside the
    // format call below, joins.sql() might be evaluated first and miss the joins that the
    // expression refers to.
    const std::string v = row_write_expr_sql(context, target_.names, target_.schema, "b", joins, value);
    selects.push_back(fmt::format("SELECT m.id AS edge_id, {} AS key_id, ({}) AS value FROM {} m JOIN {} b ON "
                                  "b.__rn = m.__rn{}",
                                  key_id, v, rels, target_.binds, joins.sql()));
  }
  // Reached when there are no properties, or when every one is a null constant.
  if (selects.empty()) return;
  const std::vector<std::string> sources = sql::union_all_groups(selects);
  if (!keep_shape()) {
    for (const std::string& source : sources) upsert_edge_props(steps_, source);
    return;
  }
  // With shape deltas, the canonical values are staged in a temp table first, so that
  // edge_property and the delta work from the same rows. Its value column has no declared type, so
  // SQLite does not convert what is stored there.
  const std::string p = next_temp_name("__new_edge_props", counter_);
  push_sql(steps_, fmt::format("DROP TABLE IF EXISTS {0};\n"
                               "CREATE TEMP TABLE {0}(edge_id INTEGER NOT NULL, key_id INTEGER NOT NULL, value);\n",
                               p));
  for (const std::string& source : sources) {
    push_sql(steps_, fmt::format("WITH __src AS ({1}) INSERT INTO {0}(edge_id, key_id, value) SELECT s.edge_id, "
                                 "s.key_id, {2} FROM __src s WHERE s.value IS NOT NULL;\n",
                                 p, source, canonical_value_sql("s.value")));
  }
  // A plain INSERT is enough here: the edges are new, and check_create_keys has already refused a
  // key given twice.
  push_sql(steps_, fmt::format("INSERT INTO edge_property(edge_id, key_id, value) SELECT p.edge_id, p.key_id, p.value "
                               "FROM {0} p;\n",
                               p));
  // Needs both the staged values and `rels`, so the staging table is dropped only afterwards and
  // `rels` is left to the caller.
  push_sql(steps_, created_edges_property_delta_sql(p, rels, type_id));
  push_sql(steps_, fmt::format("DROP TABLE IF EXISTS {};\n", p));
}

}  // namespace zarn::staged::stage4
