/*
 * Builds the SQL script that creates relationships in bulk, one for each pair of source and target
 * nodes sharing a row. The planner first matches the statement's shape, then resolves endpoints,
 * type and property keys, and last joins the script fragments. Those fragments hand data to each
 * other only through temp tables: endpoints feed the numbered pairs, the pairs feed the edge
 * insert and the id map, and the map feeds counters and properties. Their order in the script
 * therefore matters. The second entry point runs the same core on endpoint tables its caller has
 * already filled.
 */
#include "core/backends/default/runtime/bulk/bulk_edge_create.h"

#include <fmt/format.h>

#include <vector>

#include "core/backends/default/runtime/bulk/bulk_edge_endpoints_sql.h"
#include "core/backends/default/runtime/bulk/bulk_edge_shapes.h"
#include "core/backends/default/runtime/bulk/bulk_shape_counts.h"
#include "core/backends/default/runtime/bulk/bulk_value_sql.h"
#include "core/backends/default/sql/compound_selects.h"

namespace zarn::runtime::bulk {
namespace {

// Both kinds of script use these fixed names, so two of them can follow each other on one
// connection only because each drops its tables at its end.
constexpr const char* kEdgeCreateSource = "__zarn_bulk_edge_source_endpoint";
constexpr const char* kEdgeCreateTarget = "__zarn_bulk_edge_target_endpoint";
constexpr const char* kEdgeCreateSrc = "__zarn_bulk_edge_create_src";
constexpr const char* kEdgeCreateMap = "__zarn_bulk_edge_create_map";
constexpr const char* kEdgeCreateProps = "__zarn_bulk_edge_create_props";

// Placed at both ends of a script. At the start it clears what a run that stopped midway left
// behind, since the CREATE TEMP TABLE statements would fail on an existing table. IF EXISTS covers
// tables a script never makes, such as the property table when there are no properties.
std::string drop_edge_create_tables_sql() {
  std::string out;
  for (const char* table : {kEdgeCreateSource, kEdgeCreateTarget, kEdgeCreateSrc, kEdgeCreateMap, kEdgeCreateProps})
    out += fmt::format("DROP TABLE IF EXISTS temp.{};\n", table);
  return out;
}

// One relationship per (row, source node, target node) of the endpoint
// tables, in `order`; the map gives each its id.
std::string create_edges_sql(const std::string& source_table, const std::string& target_table, std::int64_t type_id,
                             const std::string& order) {
  // Pairs are numbered 1 to n in `order` and inserted in that order, so an id can be computed back
  // from its number. With three pairs and a last id of 12, they get 12 - 3 + 1 = 10, then 11 and
  // 12. Nothing may insert into a rowid table between the edge insert and the map insert, or
  // last_insert_rowid() would name another row. The map is WITHOUT ROWID, so filling it leaves
  // that value alone. With no pairs the map stays empty.
  return fmt::format(
      "CREATE TEMP TABLE {0}(\n  __rn INTEGER PRIMARY KEY,\n  __bind_rowid INTEGER NOT NULL,\n"
      "  from_node INTEGER NOT NULL,\n  to_node INTEGER NOT NULL,\n  source_label_group_id INTEGER NOT NULL,\n"
      "  target_label_group_id INTEGER NOT NULL\n) WITHOUT ROWID;\n"
      "CREATE TEMP TABLE {1}(\n  edge_id INTEGER PRIMARY KEY,\n  __bind_rowid INTEGER NOT NULL,\n"
      "  source_label_group_id INTEGER NOT NULL,\n  target_label_group_id INTEGER NOT NULL\n) WITHOUT ROWID;\n"
      "INSERT INTO {0}(__rn, __bind_rowid, from_node, to_node, source_label_group_id, target_label_group_id)\n"
      "SELECT\n"
      "  ROW_NUMBER() OVER (ORDER BY {5}) AS __rn,\n"
      "  source_endpoint.__bind_rowid, source_endpoint.node_id, target_endpoint.node_id,\n"
      "  source_endpoint.label_group_id, target_endpoint.label_group_id\n"
      "FROM {2} AS source_endpoint\n"
      "JOIN {3} AS target_endpoint ON target_endpoint.__bind_rowid = source_endpoint.__bind_rowid;\n"
      "INSERT INTO edge(from_node, to_node, type_id)\n"
      "SELECT from_node, to_node, {4} FROM {0} ORDER BY __rn;\n"
      // New ids of one statement are consecutive and end at last_insert_rowid().
      "WITH __base AS (SELECT last_insert_rowid() AS __last_id, COUNT(*) AS __count FROM {0})\n"
      "INSERT INTO {1}(edge_id, __bind_rowid, source_label_group_id, target_label_group_id)\n"
      "SELECT (__base.__last_id - __base.__count) + s.__rn, s.__bind_rowid, s.source_label_group_id,\n"
      "  s.target_label_group_id\n"
      "FROM {0} AS s\n"
      "CROSS JOIN __base\n"
      "WHERE __base.__count > 0;\n",
      kEdgeCreateSrc, kEdgeCreateMap, source_table, target_table, type_id, order);
}

// Needs the map filled by create_edges_sql and a source whose rowid is the map's __bind_rowid. A
// row that produced several relationships gives its value to each of them.
std::string edge_properties_sql(const std::string& source_sql, std::int64_t type_id,
                                const std::vector<ResolvedSetItem>& properties) {
  const std::string index = fmt::format("{}_bind_rowid", kEdgeCreateMap);
  std::vector<std::string> selects;
  for (const ResolvedSetItem& property : properties) {
    // The expression is used twice in the SELECT, as the stored value and in the filter, so a null
    // value leaves no property row.
    const std::string value = bulk_value_sql(property.value);
    selects.push_back(fmt::format(
        "SELECT m.edge_id AS edge_id, {0} AS key_id, {1} AS value\n"
        "FROM {2} AS b\n"
        "JOIN {3} AS m INDEXED BY {4} ON m.__bind_rowid = b.rowid\n"
        "WHERE {1} IS NOT NULL",
        property.key_id, value, source_sql, kEdgeCreateMap, index));
  }
  // Each group becomes its own INSERT into one collecting table, so the final property insert and
  // the counter update read the same rows however many groups there are.
  std::string inserts;
  for (const std::string& group : sql::union_all_groups(selects)) {
    inserts += fmt::format("INSERT INTO {}(edge_id, key_id, value)\n{};\n", kEdgeCreateProps, group);
  }
  // The index has to exist before the inserts, because INDEXED BY makes SQLite reject a query
  // whose named index is missing. It disappears with the map table when that is dropped.
  return fmt::format(
             "CREATE INDEX {0} ON {1}(__bind_rowid);\n"
             "CREATE TEMP TABLE {2}(\n  edge_id INTEGER NOT NULL,\n  key_id INTEGER NOT NULL,\n  value\n);\n"
             "{3}"
             "INSERT INTO edge_property(edge_id, key_id, value)\nSELECT edge_id, key_id, value FROM {2};\n",
             index, kEdgeCreateMap, kEdgeCreateProps, inserts) +
         edge_property_counts_add_sql(kEdgeCreateProps, kEdgeCreateMap, type_id);
}

}  // namespace

// The caller's tables must not bear this file's own table names, because the leading drop would
// remove them before the join reads them. They are left in place afterwards.
std::string edge_create_between_sql(const std::string& source_table, const std::string& target_table,
                                    std::int64_t type_id, const std::string& order) {
  return drop_edge_create_tables_sql() + create_edges_sql(source_table, target_table, type_id, order) +
         edge_scope_add_sql(kEdgeCreateMap, type_id) + drop_edge_create_tables_sql();
}

std::optional<engine::StatementPlan> plan_bulk_edge_create(const backend::Store& db, const DetectedRowSource& rows,
                                                           const std::vector<ql::Clause>& clauses) {
  const auto matched = bulk_endpoint_matches(clauses, rows.consumed, rows.context);
  if (!matched || matched->next >= clauses.size()) return std::nullopt;
  const auto* create = std::get_if<ql::CreateClause>(&clauses[matched->next]);
  if (create == nullptr || create->patterns.size() != 1) return std::nullopt;
  const auto edge = bulk_edge_pattern(create->patterns.front());
  if (!edge) return std::nullopt;
  const auto endpoints = oriented_endpoints(*matched, *edge);
  if (!endpoints) return std::nullopt;

  auto map_items = edge_property_items(*edge, rows.context);
  if (!map_items) return std::nullopt;
  std::vector<BulkSetItem> properties = std::move(*map_items);
  // Anything after CREATE is accepted only as SET items on the created relationship, which needs a
  // variable for them to refer to.
  if (clauses.size() > matched->next + 1) {
    if (!edge->var) return std::nullopt;
    auto set_items = bulk_set_items(clauses, matched->next + 1, rows.context, *edge->var, false);
    if (!set_items) return std::nullopt;
    for (BulkSetItem& item : *set_items) properties.push_back(std::move(item));
  }
  std::vector<std::string> keys;
  for (const BulkSetItem& item : properties) keys.push_back(item.key);
  // Inline and SET properties share one list, so `CREATE (a)-[r:T {k: row.x}]->(b) SET r.k =
  // row.y` holds k twice and is declined. Accepting it would write two values for one relationship
  // and key.
  if (!keys_distinct(keys)) return std::nullopt;

  const auto resolved = resolve_edge_endpoints(db, *endpoints);
  // An endpoint that can match no node means nothing will be created. The statement still counts
  // as handled, so it gets a plan without steps instead of none.
  if (!resolved) return bulk_write_plan(rows.source, {}, {});
  const std::vector<std::string> columns = edge_row_columns(*endpoints, properties);
  // Reached only after every shape check and both endpoints have passed, so a declined statement
  // never asks for a type id or key ids.
  const std::int64_t type_id = ensure_edge_type_id(db, edge->type);
  const std::vector<ResolvedSetItem> resolved_properties = resolve_set_items(db, properties);

  const std::string source_sql = source_table_sql(rows.source);
  std::string script = drop_edge_create_tables_sql();
  script += edge_endpoint_tables_sql(kEdgeCreateSource, kEdgeCreateTarget, source_sql, *resolved);
  // The order expressions must use the aliases of the join in create_edges_sql, where they are
  // spliced into the ORDER BY.
  script += create_edges_sql(kEdgeCreateSource, kEdgeCreateTarget, type_id,
                             edge_order_sql(*endpoints, "source_endpoint.__bind_rowid", "source_endpoint.node_id",
                                            "target_endpoint.node_id"));
  script += edge_scope_add_sql(kEdgeCreateMap, type_id);
  if (!resolved_properties.empty()) script += edge_properties_sql(source_sql, type_id, resolved_properties);
  script += drop_edge_create_tables_sql();
  std::vector<engine::Op> steps;
  steps.emplace_back(engine::op::Exec{std::move(script)});
  return bulk_write_plan(rows.source, columns, std::move(steps));
}

}  // namespace zarn::runtime::bulk
