/*
 * Turns one DELETE clause into SQL steps that run later. Ids from bound variables, paths and
 * expressions meet in two temp tables, one for relationships and one for nodes, and the guard and
 * the deletions work from those tables. Collection therefore has to be complete before either is
 * planned. Relationships go before nodes, since their type names and graph-shape deltas are read
 * from rows that must still exist, end nodes included. Temp names come from the caller's counter,
 * and the id tables are dropped in the last step.
 */
#include "core/backends/default/staged/stage4/delete_write.h"

#include <fmt/format.h>


#include "core/backends/default/sql/quote.h"
#include "core/backends/default/sql/tagged_values.h"
#include "core/backends/default/staged/stage4/graph_shape_deltas.h"
#include "types/runtime_values.h"

namespace zarn::staged::stage4 {

using engine::ir::DeleteTarget;
using engine::ir::DeleteWrite;

namespace delete_write_detail {

// A JSON value (alias v.js) is a node when it is an object with a labels
// array, a relationship when it is an object with a type; an array counts
// as a path only when it holds at least one of each.
constexpr std::string_view kJsonPathTest =
    "EXISTS (SELECT 1 FROM json_each(v.js) je WHERE json_type(je.value, '$.labels') = 'array') AND "
    "EXISTS (SELECT 1 FROM json_each(v.js) je WHERE json_type(je.value, '$.type') IS NOT NULL)";

// Serves a single clause: drops_ grows during plan and is emitted at its end, so a second plan
// call would repeat the first one's drops.
class DeletePlanner {
 public:
  DeletePlanner(const WriteTarget& target, std::uint64_t& counter, Steps& steps)
      : target_(target), counter_(counter), steps_(steps) {}

  void plan(const DeleteWrite& write) {
    // Made even when no relationship goes: a later projection reads it.
    push_sql(steps_, fmt::format("CREATE TEMP TABLE IF NOT EXISTS {}(edge_id INTEGER PRIMARY KEY, type TEXT NOT NULL) "
                                 "WITHOUT ROWID;",
                                 kDeletedEdgeTypesTable));
    const std::string edges = next_temp_name("__del_edge_ids", counter_);
    const std::string nodes = next_temp_name("__del_node_ids", counter_);
    std::string edge_inserts;
    std::string node_inserts;
    bool has_nodes = false;
    bool has_edges = false;
    for (const DeleteTarget& t : write.targets) {
      if (const auto* node = std::get_if<DeleteTarget::Node>(&t.node)) {
        node_inserts += ids_from_binds(nodes, "node_id", entity_sql(target_, {node->slot, false, {}}));
        has_nodes = true;
      } else if (const auto* edge = std::get_if<DeleteTarget::Edge>(&t.node)) {
        edge_inserts += ids_from_binds(edges, "edge_id", entity_sql(target_, {edge->slot, true, {}}));
        has_edges = true;
      } else if (const auto* path = std::get_if<DeleteTarget::Path>(&t.node)) {
        const std::string table = sql::quote_ident(fmt::format("__path_{}", path->index));
        // A path gives up its relationships as well as its nodes, so a plain DELETE of it passes
        // the guard if its nodes have no relationships outside the collected set.
        edge_inserts += ids_from_path(edges, "edge_id", table, "rel_id");
        node_inserts += ids_from_path(nodes, "node_id", table, "node_id");
        has_nodes = has_edges = true;
      }
    }
    // Both tables are made even when one stays empty, because the guard and the closing DROP name
    // both. Expression targets wait for a second loop: they push steps of their own that insert
    // into these tables.
    push_sql(steps_, id_table_sql(edges, "edge_id") + edge_inserts + id_table_sql(nodes, "node_id") + node_inserts);
    for (const DeleteTarget& t : write.targets) {
      if (const auto* expr = std::get_if<DeleteTarget::Expr>(&t.node)) {
        ids_from_expression(expr->expr, nodes, edges);
        // What the expression yields is known only when the SQL runs, so both kinds are assumed;
        // an empty id table makes the later statements do nothing.
        has_nodes = has_edges = true;
      }
    }
    // Needs the ids of all targets: if node 1 has only relationship 7, DELETE n, r with n = 1 and
    // r = 7 passes, while DELETE n alone stops at node 1.
    if (has_nodes && !write.detach) guard_connected_nodes(nodes, edges);
    if (has_edges) delete_edges(edges);
    if (has_nodes) {
      if (write.detach) {
        // Filled after the named relationships are gone, so it finds the remaining ones. Each
        // insert looks from one end, and OR IGNORE stores a relationship found from both ends
        // once. In SQLite, CROSS JOIN keeps the id table as the outer loop, and INDEXED BY makes
        // the statement fail rather than scan when the index is missing.
        const std::string touching = next_temp_name("__del_node_edge_ids", counter_);
        push_sql(steps_, id_table_sql(touching, "edge_id") +
                             fmt::format("INSERT OR IGNORE INTO {0}(edge_id) SELECT e.id FROM {1} AS n CROSS JOIN edge "
                                         "AS e INDEXED BY idx_edge_from_type_to_id WHERE e.from_node = n.node_id;\n"
                                         "INSERT OR IGNORE INTO {0}(edge_id) SELECT e.id FROM {1} AS n CROSS JOIN edge "
                                         "AS e INDEXED BY idx_edge_to_type_from_id WHERE e.to_node = n.node_id;",
                                         touching, nodes));
        // Must precede delete_nodes: the relationship deltas join both end nodes for their labels,
        // and with a node gone those rows would drop out of the count.
        delete_edges(touching);
        drops_ += fmt::format("DROP TABLE IF EXISTS {};\n", touching);
      }
      delete_nodes(nodes);
    }
    push_sql(steps_, drops_ + fmt::format("DROP TABLE IF EXISTS {};\nDROP TABLE IF EXISTS {};", edges, nodes));
  }

 private:
  // The primary key lets the INSERT OR IGNORE statements of several targets overlap: DELETE n, m
  // with both bound to node 4 stores 4 once.
  static std::string id_table_sql(std::string_view table, std::string_view column) {
    return fmt::format("DROP TABLE IF EXISTS {0};\nCREATE TEMP TABLE {0}({1} INTEGER PRIMARY KEY) WITHOUT ROWID;\n",
                       table, column);
  }

  // A binds row whose variable is null adds no id, so deleting a null does nothing.
  std::string ids_from_binds(std::string_view table, std::string_view column, const EntitySql& entity) const {
    return fmt::format("INSERT OR IGNORE INTO {0}({1}) SELECT DISTINCT {2} FROM {3} b WHERE {2} IS NOT NULL;\n",
                       table, column, entity.id, target_.binds);
  }

  // Only the path rows of binds rows still in the binds table count: a
  // filter may have removed rows after the paths were recorded.
  std::string ids_from_path(std::string_view table, std::string_view column, std::string_view path,
                            std::string_view path_column) const {
    return fmt::format(
        "INSERT OR IGNORE INTO {0}({1}) SELECT DISTINCT p.{2} FROM {3} p WHERE p.{2} IS NOT NULL AND p.{4} IN "
        "(SELECT b.__rn FROM {5} b);\n",
        table, column, sql::quote_ident(path_column), path, sql::quote_ident("__rn"), target_.binds);
  }

  // The nodes and relationships a value of each binds row holds: a node or
  // a relationship as a reference (an element unwound in this block) or as
  // its JSON, a path as its JSON (a list of nodes only deletes nothing).
  void ids_from_expression(const engine::ir::ResolvedIRExpr& expr, std::string_view nodes, std::string_view edges) {
    // The value is stored once per binds row, so the inserts below do not evaluate the expression
    // again. Values that are not blobs keep js null and match no insert: an expression yielding
    // the integer 5 deletes nothing.
    const std::string value = binds_write_expr_sql(target_.names, target_.schema, expr);
    const std::string v = next_temp_name("__del_expr_vals", counter_);
    // References have no JSON text: their ids are read from the tag's payload.
    std::string sql = fmt::format(
        "DROP TABLE IF EXISTS {0};\nCREATE TEMP TABLE {0}(__rn INTEGER PRIMARY KEY, val, js TEXT) WITHOUT ROWID;\n"
        "INSERT OR REPLACE INTO {0}(__rn, val) SELECT b.__rn, ({1}) FROM {2} b;\n"
        "UPDATE {0} SET js = zarn_value_to_json_text(val) WHERE typeof(val) = 'blob' AND substr(val, 1, 1) NOT IN "
        "(X'80', X'81', X'82');\n",
        v, value, target_.binds);
    // Writes three inserts for one kind of entity: from a reference with the given tag, from a
    // single JSON object, and from the elements of a JSON path. The test has one placeholder,
    // filled with v.js for the object and je.value for an element.
    const auto inserts = [&](std::string_view table, std::string_view column, std::uint8_t ref_tag,
                             std::string_view test) {
      return fmt::format(
          "INSERT OR IGNORE INTO {0}({1}) SELECT DISTINCT zarn_cypher_graph_entity_id(v.val) FROM {2} v WHERE "
          "typeof(v.val) = 'blob' AND substr(v.val, 1, 1) = {6};\n"
          "INSERT OR IGNORE INTO {0}({1}) SELECT DISTINCT CAST(json_extract(v.js, '$.identity') AS INTEGER) FROM {2} "
          "v WHERE v.js IS NOT NULL AND json_valid(v.js) = 1 AND json_type(v.js) = 'object' AND {3} AND "
          "json_extract(v.js, '$.identity') IS NOT NULL;\n"
          "INSERT OR IGNORE INTO {0}({1}) SELECT DISTINCT CAST(json_extract(je.value, '$.identity') AS INTEGER) FROM "
          "{2} v JOIN json_each(v.js) je WHERE v.js IS NOT NULL AND json_valid(v.js) = 1 AND json_type(v.js) = "
          "'array' AND ({4}) AND {5} AND json_extract(je.value, '$.identity') IS NOT NULL;\n",
          table, column, v, fmt::format(fmt::runtime(test), "v.js"), kJsonPathTest,
          fmt::format(fmt::runtime(test), "je.value"), sql::tag_byte_literal(ref_tag));
    };
    sql += inserts(nodes, "node_id", types::kNodeRefTag, "json_type({}, '$.labels') = 'array'");
    sql += inserts(edges, "edge_id", types::kRelationshipRefTag, "json_type({}, '$.type') IS NOT NULL");
    push_sql(steps_, std::move(sql));
    drops_ += fmt::format("DROP TABLE IF EXISTS {};\n", v);
  }

  // Fails the statement, naming the first such node, when a node to delete
  // keeps a relationship this clause does not delete.
  void guard_connected_nodes(std::string_view nodes, std::string_view edges) {
    // SQLite allows RAISE only inside a trigger, so the check inserts into a throwaway table whose
    // trigger aborts. With nodes 4 and 9 blocked, 4 is inserted and named in the error; with none
    // blocked no row is inserted and the trigger does not fire.
    const std::string blocked = next_temp_name("__del_node_blocked", counter_);
    const std::string guard = next_temp_name("__del_node_guard", counter_);
    push_sql(steps_,
             fmt::format(
                 "DROP TABLE IF EXISTS {0};\nCREATE TEMP TABLE {0}(node_id INTEGER PRIMARY KEY) WITHOUT ROWID;\n"
                 "INSERT OR IGNORE INTO {0}(node_id) SELECT DISTINCT n.node_id FROM {2} n CROSS JOIN edge e "
                 "INDEXED BY idx_edge_from_type_to_id WHERE e.from_node = n.node_id AND e.id NOT IN (SELECT edge_id "
                 "FROM {3});\n"
                 "INSERT OR IGNORE INTO {0}(node_id) SELECT DISTINCT n.node_id FROM {2} n CROSS JOIN edge e "
                 "INDEXED BY idx_edge_to_type_from_id WHERE e.to_node = n.node_id AND e.id NOT IN (SELECT edge_id "
                 "FROM {3});\n"
                 "DROP TABLE IF EXISTS {1};\nCREATE TEMP TABLE {1}(node_id INTEGER);\n"
                 "CREATE TEMP TRIGGER {1}_fail BEFORE INSERT ON {1} BEGIN SELECT RAISE(ABORT, {4} || NEW.node_id || "
                 "{5}); END;\n"
                 "INSERT INTO {1}(node_id) SELECT node_id FROM {0} ORDER BY node_id LIMIT 1;\n"
                 "DROP TRIGGER {1}_fail;\nDROP TABLE {1};\nDROP TABLE {0};",
                 blocked, guard, nodes, edges, sql::sql_quote_string(kConnectedNodeMessageHead),
                 sql::sql_quote_string(kConnectedNodeMessageTail)));
  }

  // Reads come before deletes: the type names and both deltas are taken from rows that the last
  // two statements remove. The deltas depend on keep_graph_shape because emit_stage4 creates their
  // tables under the same flag.
  void delete_edges(std::string_view ids) {
    const std::string in_ids = fmt::format("IN (SELECT edge_id FROM {})", ids);
    std::string sql = fmt::format(
        "INSERT OR REPLACE INTO {}(edge_id, type) SELECT e.id, et.type FROM edge e JOIN edge_type et ON et.id = "
        "e.type_id WHERE e.id {};\n",
        kDeletedEdgeTypesTable, in_ids);
    if (target_.context.keep_graph_shape) {
      sql += edges_scope_delta_sql(DeltaSign::Remove, "FROM edge AS e", "e.id " + in_ids);
      sql += edge_properties_delta_sql(DeltaSign::Remove, "FROM edge_property AS ep", "ep.edge_id " + in_ids);
    }
    sql += fmt::format("DELETE FROM edge_property WHERE edge_id {0};\nDELETE FROM edge WHERE id {0};", in_ids);
    push_sql(steps_, std::move(sql));
  }

  // Both deltas find the labels through the node row, so they have to run before the DELETE from
  // node.
  void delete_nodes(std::string_view ids) {
    const std::string in_ids = fmt::format("IN (SELECT node_id FROM {})", ids);
    std::string sql;
    if (target_.context.keep_graph_shape) {
      sql += nodes_scope_delta_sql(DeltaSign::Remove, "FROM node AS n", "n.id " + in_ids);
      sql += node_properties_delta_sql(DeltaSign::Remove, "FROM node_property AS np", "np.node_id " + in_ids);
    }
    sql += fmt::format("DELETE FROM node_property WHERE node_id {0};\nDELETE FROM node WHERE id {0};", in_ids);
    push_sql(steps_, std::move(sql));
  }

  const WriteTarget& target_;
  std::uint64_t& counter_;
  Steps& steps_;
  std::string drops_;
};

}  // namespace delete_write_detail

void plan_delete(const WriteTarget& target, const DeleteWrite& write, std::uint64_t& temp_counter, Steps& steps) {
  if (write.targets.empty()) return;
  delete_write_detail::DeletePlanner(target, temp_counter, steps).plan(write);
}

}  // namespace zarn::staged::stage4
