/*
 * Plans the SQL steps of a CREATE clause, run against the rows of the binds table. plan sends a
 * clause of plain anonymous nodes with constant properties down a single-statement path; otherwise
 * it creates node after node, then the edges, and drops the node tables last. Both paths insert
 * into node in a fixed order and work the new ids back from last_insert_rowid(), so no other
 * insert may slip in between. create_node records its temp tables in node_tables_, where the edge
 * planning finds them.
 */
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <set>

#include "core/backends/default/sql/compound_selects.h"
#include "core/backends/default/sql/quote.h"
#include "core/backends/default/staged/stage4/create_planner.h"
#include "core/backends/default/staged/stage4/graph_shape_deltas.h"
#include "core/backends/default/staged/stage4/label_group_sql.h"
#include "core/backends/default/staged/stage4/property_upserts.h"
#include "core/backends/default/staged/stage4/write_constants.h"

namespace zarn::staged::stage4 {

using engine::ir::CreateNodeRef;
using engine::ir::CreateNodeSpec;
using engine::ir::CreateWrite;

namespace create_nodes_detail {

// The SELECT of a static property of the nodes in `table` (alias m), or
// nothing for a null constant.
std::optional<std::string> static_property_select(const ConstSql& value, std::int64_t key_id,
                                                  const std::string& table) {
  if (value.is_null) return std::nullopt;
  return fmt::format("SELECT m.id AS node_id, {} AS key_id, {} AS value FROM {} m", key_id, value.text, table);
}

}  // namespace create_nodes_detail

using namespace create_nodes_detail;

// Gives node 2 the key #2. create_node stores under this key and endpoint_sql looks it up, so both
// must build it here.
std::string anonymous_node_key(std::uint32_t index) { return fmt::format("#{}", index); }

// One set covers both lists, so a key that appears once with a constant and once with a per-row
// value is refused as well.
void check_create_keys(const engine::ir::LiteralProps& literal, const engine::ir::DynamicProps& dynamic,
                       std::string_view what) {
  std::set<std::string> seen;
  const auto note = [&](const std::string& key) {
    if (!seen.insert(key).second) throw invalid_query(fmt::format("duplicate key '{}' in CREATE {} property map", key, what));
  };
  for (const auto& entry : literal) note(entry.first);
  for (const auto& entry : dynamic) note(entry.first);
}

void plan_create(const CreateTarget& target, const CreateWrite& create, std::uint64_t& temp_counter, Steps& steps) {
  CreatePlanner(target, temp_counter, steps).plan(create);
}

void CreatePlanner::plan(const CreateWrite& create) {
  if (literal_nodes_only(create)) {
    create_literal_nodes(create.nodes);
    return;
  }
  // Nodes come before edges because an edge end is resolved through the tables that create_node
  // registers. Those tables are dropped only after the last edge, since the edge steps join them.
  for (const CreateNodeSpec& node : create.nodes) create_node(node);
  for (const auto& edge : create.edges) create_edge(edge);
  std::string drops;
  for (const std::string& table : tables_to_drop_) drops += fmt::format("DROP TABLE IF EXISTS {};\n", table);
  push_sql(steps_, std::move(drops));
}

bool CreatePlanner::literal_nodes_only(const CreateWrite& create) const {
  // The empty case is excluded explicitly: all_of is true for no nodes, and the fast path would
  // then write a VALUES list without rows.
  if (create.nodes.empty() || !create.edges.empty()) return false;
  return std::all_of(create.nodes.begin(), create.nodes.end(), [](const CreateNodeSpec& node) {
    return std::holds_alternative<CreateNodeRef::Anonymous>(node.node_ref.node) && node.dynamic_props.empty();
  });
}

// All nodes of all rows in one INSERT ordered by (__rn, position), their ids
// numbered back in the same order.
void CreatePlanner::create_literal_nodes(const std::vector<CreateNodeSpec>& nodes) {
  const std::string t = next_temp_name("__new_literal_nodes", counter_);
  const std::string& binds = target_.binds;
  // Remembers the label group expression for each label list, so nodes with equal lists share one
  // lookup. The key is the list as written, so the same labels in another order are looked up
  // separately.
  std::map<std::vector<std::string>, std::string> group_by_labels;
  std::vector<std::string> node_rows;
  std::vector<std::string> prop_rows;
  for (std::size_t ord = 0; ord < nodes.size(); ++ord) {
    const CreateNodeSpec& node = nodes[ord];
    check_create_keys(node.literal_props, node.dynamic_props, "node");
    auto group = group_by_labels.find(node.labels);
    if (group == group_by_labels.end()) {
      // The lookup is handed steps_, so anything it queues lands ahead of the INSERT that uses the
      // expression.
      group = group_by_labels.emplace(node.labels, label_group_id_sql(target_.context, steps_, node.labels)).first;
    }
    node_rows.push_back(fmt::format("({}, {})", ord, group->second));
    for (const auto& [key, value] : node.literal_props) {
      const ConstSql literal = stage4_const_sql_with_null(value);
      if (literal.is_null) continue;
      prop_rows.push_back(fmt::format("({}, {}, {})", ord, stage4_key_id_of(target_.context, key), literal.text));
    }
  }
  // The CROSS JOIN gives every binds row its own copy of every node. With rows 1 and 2 and three
  // nodes there are 6 inserts; if the last id is 206, the base is 200, and node 0 of row 2, fourth
  // in order, gets 204. The id column is nullable because it is filled by the UPDATE afterwards.
  // The table has no rowid, so filling it does not disturb last_insert_rowid().
  push_sql(steps_,
           fmt::format("DROP TABLE IF EXISTS {0};\n"
                       "CREATE TEMP TABLE {0}(__rn INTEGER NOT NULL, ord INTEGER NOT NULL, id INTEGER, "
                       "label_group_id INTEGER NOT NULL, PRIMARY KEY(__rn, ord)) WITHOUT ROWID;\n"
                       "WITH node_decl(ord, label_group_id) AS (VALUES {1}) INSERT INTO {0}(__rn, ord, "
                       "label_group_id) SELECT b.__rn, node_decl.ord, node_decl.label_group_id FROM {2} b CROSS "
                       "JOIN node_decl;\n"
                       "INSERT INTO node(label_group_id) SELECT label_group_id FROM {0} ORDER BY __rn, ord;\n"
                       "WITH numbered AS (SELECT __rn, ord, ROW_NUMBER() OVER (ORDER BY __rn, ord) AS rn FROM {0}), "
                       "base AS (SELECT last_insert_rowid() AS last, COUNT(*) AS n FROM {0}) UPDATE {0} SET id = "
                       "(SELECT (base.last - base.n) + numbered.rn FROM numbered, base WHERE numbered.__rn = "
                       "{0}.__rn AND numbered.ord = {0}.ord);\n",
                       t, fmt::join(node_rows, ",\n  "), binds));
  // Properties are declared once for each node position and joined on ord, which spreads them over
  // the copies in all rows. The guard avoids an empty VALUES list, which is not valid SQL.
  if (!prop_rows.empty()) {
    push_sql(steps_, fmt::format("WITH __props(ord, key_id, value) AS (VALUES {}) INSERT INTO node_property(node_id, "
                                 "key_id, value) SELECT m.id, p.key_id, p.value FROM {} m JOIN __props p ON p.ord = "
                                 "m.ord WHERE p.value IS NOT NULL;\n",
                                 fmt::join(prop_rows, ",\n  "), t));
  }
  // The deltas read the temp table with its ids filled in, so they sit between the numbering and
  // the drop.
  if (keep_shape()) {
    std::string deltas = literal_nodes_scope_delta_sql(t);
    if (!prop_rows.empty()) deltas += literal_nodes_property_delta_sql(t);
    push_sql(steps_, std::move(deltas));
  }
  push_sql(steps_, fmt::format("DROP TABLE IF EXISTS {};\n", t));
}

void CreatePlanner::create_node(const CreateNodeSpec& node) {
  const auto* anonymous = std::get_if<CreateNodeRef::Anonymous>(&node.node_ref.node);
  const auto* named = std::get_if<CreateNodeRef::New>(&node.node_ref.node);
  // A reference to an existing variable has no node to create, so reaching this point with one is
  // a planner error and not a user error.
  if (anonymous == nullptr && named == nullptr) throw internal_error("CREATE node decl id must not be ExistingVar");
  check_create_keys(node.literal_props, node.dynamic_props, "node");

  // A named node the binds table carries is bound through its column; a row
  // where it is bound already creates nothing.
  std::optional<std::string> column;
  if (named != nullptr && schema_has_column(target_.schema, id_column_of(named->name))) {
    column = sql::quote_ident(id_column_of(named->name));
  }
  std::string t;
  if (anonymous != nullptr) {
    t = fmt::format("__new_anonid_{}", anonymous->index);
    node_tables_.emplace(anonymous_node_key(anonymous->index), CreatedNodeTable{t, fmt::format("an_{}", anonymous->index)});
  } else {
    t = sql::quote_ident(next_temp_name("__new_" + named->name, counter_));
    // With a column, the table holds only the rows where the node was newly made, while the column
    // also covers rows bound before. Such a node is therefore not registered, and edges read the
    // column instead.
    if (!column) {
      node_tables_.emplace(named->name, CreatedNodeTable{t, fmt::format("nn_{}", node_tables_.size())});
    }
  }
  // Only noted here: edges planned later still join this table, so plan drops it at the end.
  tables_to_drop_.push_back(t);
  const std::string where = column ? fmt::format("WHERE b.{} IS NULL", *column) : "";
  const std::string label_group = label_group_id_sql(target_.context, steps_, node.labels);
  const std::string& binds = target_.binds;
  // The same filter picks the rows for the INSERT and for the numbering, so both see the same rows
  // in the same order. If rows 3 and 7 are unbound and the last id is 40, the base is 38 and they
  // get 39 and 40. If no row qualifies, nothing is numbered.
  push_sql(steps_, fmt::format("DROP TABLE IF EXISTS {0};\n"
                               "CREATE TEMP TABLE {0}(__rn INTEGER PRIMARY KEY, id INTEGER NOT NULL) WITHOUT ROWID;\n"
                               "INSERT INTO node(label_group_id) SELECT {1} FROM {2} b {3} ORDER BY b.__rn;\n"
                               "INSERT INTO {0}(__rn, id) WITH src AS (SELECT b.__rn AS __rn, ROW_NUMBER() OVER "
                               "(ORDER BY b.__rn) AS rn FROM {2} b {3}), base AS (SELECT last_insert_rowid() AS "
                               "last, (SELECT COUNT(*) FROM src) AS n) SELECT src.__rn, (base.last - base.n) + "
                               "src.rn AS id FROM src, base;\n",
                               t, label_group, binds, where));
  if (keep_shape()) push_sql(steps_, created_nodes_scope_delta_sql(t, label_group));
  // Must follow both uses of the filter above, since filling the column makes the filter reject
  // these rows. Rows bound earlier keep their id.
  if (column) {
    push_sql(steps_, fmt::format("UPDATE {0} SET {1} = (SELECT id FROM {2} m WHERE m.__rn = {0}.__rn) WHERE {1} IS "
                                 "NULL;\n",
                                 binds, *column, t));
  }
  write_node_properties(node, t, label_group);
}

// Collects one SELECT for each property in `selects` and the matching key ids in `key_ids`, then
// writes them in groups. Null constants enter neither list.
void CreatePlanner::write_node_properties(const CreateNodeSpec& node, const std::string& table,
                                          const std::string& label_group) {
  const Stage4Context& context = target_.context;
  std::vector<std::string> selects;
  std::vector<std::int64_t> key_ids;
  for (const auto& [key, value] : node.literal_props) {
    const std::int64_t key_id = stage4_key_id_of(context, key);
    if (auto select = static_property_select(stage4_const_sql_with_null(value), key_id, table)) {
      selects.push_back(std::move(*select));
      key_ids.push_back(key_id);
    }
  }
  // Two or more per-row values join the binds row once, into a table.
  std::optional<std::string> rows;
  // A single per-row value joins the binds table directly. From two on, the joined rows are copied
  // once and each value reads the copy under the alias r, so the alias given to row_write_expr_sql
  // and the FROM text must change together.
  if (node.dynamic_props.size() >= 2) {
    rows = next_temp_name("__new_node_rows", counter_);
    push_sql(steps_, fmt::format("DROP TABLE IF EXISTS {0};\nCREATE TEMP TABLE {0} AS SELECT m.id AS node_id, b.* "
                                 "FROM {1} m JOIN {2} b ON b.__rn = m.__rn;\n",
                                 *rows, table, target_.binds));
  }
  for (const auto& [key, value] : node.dynamic_props) {
    const std::int64_t key_id = stage4_key_id_of(context, key);
    RowJoins joins;
    const std::string v = row_write_expr_sql(context, target_.names, target_.schema, rows ? "r" : "b", joins, value);
    const std::string from = rows ? fmt::format("FROM {} r", *rows)
                                  : fmt::format("FROM {} m JOIN {} b ON b.__rn = m.__rn", table, target_.binds);
    // The expression appears twice so that rows where it is null are left out, which means a null
    // value stores no property.
    selects.push_back(fmt::format("SELECT {} AS node_id, {} AS key_id, ({}) AS value {}{} WHERE ({}) IS NOT NULL",
                                  rows ? "r.node_id" : "m.id", key_id, v, from, joins.sql(), v));
    // Whether a per-row value is null is known only at run time, so its key is listed even if no
    // row ends up with a value.
    key_ids.push_back(key_id);
  }
  for (const std::string& source : sql::union_all_groups(selects)) {
    // With shape deltas the values are put into canonical form and inserted plainly, which works
    // because the nodes are new and check_create_keys has refused repeated keys.
    if (keep_shape()) {
      push_sql(steps_, fmt::format("WITH __src AS ({}) INSERT INTO node_property(node_id, key_id, value) SELECT "
                                   "s.node_id, s.key_id, {} FROM __src s WHERE s.value IS NOT NULL;\n",
                                   source, canonical_value_sql("s.value")));
    } else {
      upsert_node_props(steps_, source);
    }
  }
  // Queued once, after every group has been inserted, and skipped when there was no property to
  // write.
  if (!selects.empty() && keep_shape()) push_sql(steps_, created_nodes_property_delta_sql(table, key_ids, label_group));
  if (rows) push_sql(steps_, fmt::format("DROP TABLE IF EXISTS {};\n", *rows));
}

}  // namespace zarn::staged::stage4
