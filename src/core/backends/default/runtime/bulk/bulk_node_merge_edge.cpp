/*
 * Merges a node for each match of another node and links the two, all in one SQL script. The shape
 * check accepts a MATCH, a MERGE of a node and a MERGE or CREATE of a relationship, and keeps what
 * it found in a NodeMergeEdge. The script numbers each pair of row and matched node as a bind. The
 * binds table then plays two parts: it is the row source of the node merge and one endpoint table
 * of the relationship step, with the merged nodes as the other. Both endpoint tables carry the
 * bind number, which tells which nodes belong together.
 */
#include "core/backends/default/runtime/bulk/bulk_node_merge_edge.h"

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <variant>

#include "core/backends/default/runtime/bulk/bulk_edge_create.h"
#include "core/backends/default/runtime/bulk/bulk_edge_merge.h"
#include "core/backends/default/runtime/bulk/bulk_edge_merge_set_op.h"
#include "core/backends/default/runtime/bulk/bulk_edge_shapes.h"
#include "core/backends/default/runtime/bulk/bulk_endpoint_sql.h"
#include "core/backends/default/runtime/bulk/bulk_id_resolution.h"
#include "core/backends/default/runtime/bulk/bulk_node_merge.h"
#include "core/backends/default/runtime/bulk/bulk_value_sql.h"

namespace zarn::runtime::bulk {
namespace {

constexpr const char* kMatchedEndpoint = "__zarn_bulk_node_merge_rel_matched_endpoint";
constexpr const char* kBinds = "__zarn_bulk_node_merge_rel_binds";
constexpr const char* kMergedEndpoint = "__zarn_bulk_node_merge_rel_endpoint";
// The column of the binds table holding each bind's merge key.
constexpr const char* kBindKey = "value";

struct NodeMergeEdge {
  BulkNodeEndpoint matched;
  // Points into the parsed clauses, which must outlive this value.
  const ql::NodePattern* merged = nullptr;
  BulkSetItem key;
  std::string type;
  // True for (a)-[:T]->(m), where a is the matched node and m the merged one, and false for the
  // reverse direction.
  bool matched_is_source = true;
  bool create = false;  // CREATE of the relationship, else MERGE
};

// A name the statement has not bound yet.
bool is_fresh_var(const std::string& var, const RowContext& rows, const std::string& matched) {
  // The UNWIND variable, an alias or the matched node's variable would make a pattern refer to
  // something already bound instead of introducing a name.
  return var != rows.unwind_var && rows.aliases.count(var) == 0 && var != matched;
}

std::optional<NodeMergeEdge> node_merge_edge_shape(const std::vector<ql::Clause>& clauses, std::size_t at,
                                                   const RowContext& rows) {
  // The count must be exact, so a statement with anything after the relationship, such as a SET,
  // is declined.
  if (clauses.size() != at + 3) return std::nullopt;
  const auto* match = std::get_if<ql::MatchClause>(&clauses[at]);
  const auto* merge = std::get_if<ql::MergeClause>(&clauses[at + 1]);
  if (match == nullptr || merge == nullptr || !merge->on_create_set.empty() || !merge->on_match_set.empty())
    return std::nullopt;
  auto matched = bulk_node_endpoint(*match, rows);
  if (!matched || merge->pattern.var || merge->pattern.pattern.size() != 1) return std::nullopt;
  const auto* node = std::get_if<ql::NodePattern>(&merge->pattern.pattern.front());
  // The variable is required because the relationship clause names the merged node by it.
  if (node == nullptr || !node->var || !is_fresh_var(*node->var, rows, matched->var)) return std::nullopt;
  auto key = node_merge_key_item(*node, rows);
  if (!key) return std::nullopt;

  const ql::PathPattern* path = nullptr;
  bool create = false;
  if (const auto* edge_merge = std::get_if<ql::MergeClause>(&clauses[at + 2])) {
    if (!edge_merge->on_create_set.empty() || !edge_merge->on_match_set.empty()) return std::nullopt;
    path = &edge_merge->pattern;
  } else if (const auto* edge_create = std::get_if<ql::CreateClause>(&clauses[at + 2])) {
    if (edge_create->patterns.size() != 1) return std::nullopt;
    path = &edge_create->patterns.front();
    create = true;
  } else {
    return std::nullopt;
  }
  const auto edge = bulk_edge_pattern(*path);
  // The relationship step is given only endpoints and a type, so a pattern with properties is
  // declined.
  if (!edge || !edge->properties->empty()) return std::nullopt;
  if (edge->var && (!is_fresh_var(*edge->var, rows, matched->var) || *edge->var == *node->var)) return std::nullopt;
  // One end must be the matched node and the other the merged one. With a matched and m merged,
  // (a)-[:T]->(a) fails both tests and is declined.
  const bool matched_is_source = edge->source_var == matched->var && edge->target_var == *node->var;
  if (!matched_is_source && !(edge->source_var == *node->var && edge->target_var == matched->var)) return std::nullopt;
  // `matched` is moved only here, after the last comparison with its variable.
  return NodeMergeEdge{std::move(*matched), node, std::move(*key), edge->type, matched_is_source, create};
}

// The order in which the MATCH yields (row, node): by row, the nodes of a
// row by id; a node found by id walks the nodes, rows after.
std::string bind_order_sql(const BulkNodeEndpoint& matched) {
  // If row 1 matches nodes 12 and 15 and row 2 matches 12, row order numbers the (row, node) pairs
  // (1, 12), (1, 15), (2, 12), and node order (1, 12), (2, 12), (1, 15). Missing nodes are created
  // in the order of these numbers, so the choice also decides their ids.
  return std::holds_alternative<BulkNodeById>(matched.find) ? "matched.node_id, matched.__bind_rowid"
                                                            : "matched.__bind_rowid, matched.node_id";
}

std::string drop_tables_sql() {
  std::string out;
  for (const char* table : {kMergedEndpoint, kBinds, kMatchedEndpoint})
    out += fmt::format("DROP TABLE IF EXISTS temp.{};\n", table);
  return out;
}

// The binds table: one row per (row, matched node), numbered in the order
// the MATCH yields them, with the row's merge key; an endpoint table by
// bind number whose rowid is that number.
std::string binds_sql(const std::string& source_sql, const ResolvedEndpoint& matched, const std::string& order,
                      const std::string& key_column) {
  // __bind_rowid changes meaning here: in the matched endpoint table it is the rowid of a source
  // row, used to join back to the key, while in the binds table it is the new pair number. Being
  // the INTEGER PRIMARY KEY, it is also what the node merge reads as b.rowid. A row that matched
  // nothing has no entry and so merges nothing.
  return endpoint_table_sql(kMatchedEndpoint, source_sql, matched) +
         fmt::format(
             "CREATE TEMP TABLE {0}(\n  __bind_rowid INTEGER PRIMARY KEY,\n  node_id INTEGER NOT NULL,\n"
             "  label_group_id INTEGER NOT NULL,\n  {1}\n);\n"
             "INSERT INTO {0}(__bind_rowid, node_id, label_group_id, {1})\n"
             "SELECT ROW_NUMBER() OVER (ORDER BY {2}), matched.node_id, matched.label_group_id, {3}\n"
             "FROM {4} AS matched\n"
             "JOIN {5} AS b ON b.rowid = matched.__bind_rowid;\n",
             kBinds, kBindKey, order, row_column_sql(key_column), kMatchedEndpoint, source_sql);
}

// The relationship between each bind's matched node and the nodes it
// merged, those of one bind in merged node id order.
std::string edge_sql(const NodeMergeEdge& shape, const std::string& source_sql, std::int64_t type_id,
                     bool probe_existing) {
  // Both tables offer __bind_rowid, node_id and label_group_id, so either can stand on either
  // side.
  const char* source = shape.matched_is_source ? kBinds : kMergedEndpoint;
  const char* target = shape.matched_is_source ? kMergedEndpoint : kBinds;
  // The index made by merge_endpoint_sql leads with node_id, so finding merged nodes by bind
  // number takes one of its own. The binds table already has that number as its primary key.
  const std::string index = shape.matched_is_source
                                ? fmt::format("CREATE INDEX {0}_bind_rowid ON {0}(__bind_rowid);\n", kMergedEndpoint)
                                : std::string{};
  if (shape.create) {
    // In both directions, and in the MERGE form below, the second sort term is the merged node's
    // id.
    return index + edge_create_between_sql(source, target, type_id,
                                           shape.matched_is_source
                                               ? "source_endpoint.__bind_rowid, target_endpoint.node_id"
                                               : "source_endpoint.__bind_rowid, source_endpoint.node_id");
  }
  return index + edge_merge_between_sql(source_sql, source, target, type_id,
                                        shape.matched_is_source ? "__bind_rowid, to_node" : "__bind_rowid, from_node",
                                        probe_existing);
}

}  // namespace

std::optional<engine::StatementPlan> plan_bulk_node_merge_edge(const backend::Store& db, const DetectedRowSource& rows,
                                                               const std::vector<ql::Clause>& clauses) {
  const auto shape = node_merge_edge_shape(clauses, rows.consumed, rows.context);
  if (!shape) return std::nullopt;
  const auto matched = resolve_node_endpoint(db, shape->matched);
  // An endpoint that does not resolve still gives a plan, only one without steps. Returning here
  // also keeps the merged node's labels and the relationship type from being ensured when nothing
  // is merged.
  if (!matched) return bulk_write_plan(rows.source, {}, {});
  std::vector<std::string> columns;
  add_endpoint_columns(shape->matched, columns);
  add_value_columns(shape->key.value, columns);

  // The merge sees binds as its rows and `value` as its key column, while the property name stays
  // the statement's. The source's own column name is needed only to fill the binds table.
  const BulkNodeMerge merge = resolve_node_merge(db, fmt::format("temp.{}", kBinds), *shape->merged,
                                                 BulkSetItem{shape->key.key, BulkValue{BulkColumn{kBindKey}}}, {});
  const std::int64_t type_id = ensure_edge_type_id(db, shape->type);
  const std::string& key_column = std::get<BulkColumn>(shape->key.value).name;
  const std::string source_sql = source_table_sql(rows.source);
  std::string script = drop_tables_sql();
  script += binds_sql(source_sql, *matched, bind_order_sql(shape->matched), key_column);
  // Must follow the binds, its row source, and leaves the merged endpoint table in place for the
  // relationship step.
  script += node_merge_into_sql(merge, kMergedEndpoint);
  // Whether the type is in use is asked while planning, before the script runs, and the answer
  // matters only to the MERGE form.
  script += edge_sql(*shape, source_sql, type_id, edge_type_in_use(db.connection, type_id));
  script += drop_tables_sql();
  std::vector<engine::Op> steps;
  steps.emplace_back(engine::op::Exec{std::move(script)});
  return bulk_write_plan(rows.source, columns, std::move(steps));
}

}  // namespace zarn::runtime::bulk
