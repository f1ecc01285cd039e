#include "core/backends/default/runtime/bulk/bulk_edge_merge.h"

#include <fmt/format.h>

#include "core/backends/default/runtime/bulk/bulk_edge_endpoints_sql.h"
#include "core/backends/default/runtime/bulk/bulk_edge_shapes.h"
#include "core/backends/default/runtime/bulk/bulk_shape_counts.h"

namespace zarn::runtime::bulk {
namespace {

constexpr const char* kEdgeMergeSource = "__zarn_bulk_edge_merge_source_endpoint";
constexpr const char* kEdgeMergeTarget = "__zarn_bulk_edge_merge_target_endpoint";
constexpr const char* kEdgeMergeSrc = "__zarn_bulk_edge_merge_src";

std::string drop_edge_merge_tables_sql() {
  std::string out;
  for (const char* table : {kEdgeMergeSrc, kEdgeMergeTarget, kEdgeMergeSource})
    out += fmt::format("DROP TABLE IF EXISTS temp.{};\n", table);
  return out;
}

// The pairs without a relationship of the type, each once where the
// ordinary route first meets it; the existence test runs before the
// insert, so pairs the batch repeats are created once.
std::string merge_edges_sql(const BulkEdgeEndpoints& endpoints, std::int64_t type_id) {
  const std::string order = edge_order_sql(endpoints, "first_bind_rowid", "from_node", "to_node");
  return fmt::format(
      "CREATE TEMP TABLE {0}(\n  __rn INTEGER PRIMARY KEY,\n  __bind_rowid INTEGER NOT NULL,\n"
      "  from_node INTEGER NOT NULL,\n  to_node INTEGER NOT NULL,\n  source_label_group_id INTEGER NOT NULL,\n"
      "  target_label_group_id INTEGER NOT NULL\n) WITHOUT ROWID;\n"
      "INSERT INTO {0}(__rn, __bind_rowid, from_node, to_node, source_label_group_id, target_label_group_id)\n"
      "SELECT ROW_NUMBER() OVER (ORDER BY {4}) AS __rn, first_bind_rowid,\n"
      "  from_node, to_node, source_label_group_id, target_label_group_id\n"
      "FROM (\n"
      "  SELECT MIN(source_endpoint.__bind_rowid) AS first_bind_rowid, source_endpoint.node_id AS from_node,\n"
      "    target_endpoint.node_id AS to_node, source_endpoint.label_group_id AS source_label_group_id,\n"
      "    target_endpoint.label_group_id AS target_label_group_id\n"
      "  FROM {1} AS source_endpoint\n"
      "  JOIN {2} AS target_endpoint ON target_endpoint.__bind_rowid = source_endpoint.__bind_rowid\n"
      "  WHERE NOT EXISTS (\n"
      "    SELECT 1 FROM edge AS existing INDEXED BY idx_edge_from_type_to_id\n"
      "    WHERE existing.from_node = source_endpoint.node_id AND existing.type_id = {3}\n"
      "      AND existing.to_node = target_endpoint.node_id\n"
      "  )\n"
      "  GROUP BY source_endpoint.node_id, target_endpoint.node_id, source_endpoint.label_group_id,\n"
      "    target_endpoint.label_group_id\n"
      ")\n"
      "ORDER BY {4};\n"
      "INSERT INTO edge(from_node, to_node, type_id)\n"
      "SELECT from_node, to_node, {3} FROM {0} ORDER BY __rn;\n",
      kEdgeMergeSrc, kEdgeMergeSource, kEdgeMergeTarget, type_id, order);
}

}  // namespace

std::optional<engine::StatementPlan> plan_bulk_edge_merge(const backend::Store& db, const DetectedRowSource& rows,
                                                          const std::vector<ql::Clause>& clauses) {
  const auto matched = bulk_endpoint_matches(clauses, rows.consumed, rows.context);
  if (!matched || matched->next + 1 != clauses.size()) return std::nullopt;
  const auto* merge = std::get_if<ql::MergeClause>(&clauses[matched->next]);
  if (merge == nullptr || !merge->on_create_set.empty() || !merge->on_match_set.empty()) return std::nullopt;
  const auto edge = bulk_edge_pattern(merge->pattern);
  if (!edge || !edge->properties->empty()) return std::nullopt;
  const auto endpoints = oriented_endpoints(*matched, *edge);
  if (!endpoints) return std::nullopt;

  const auto resolved = resolve_edge_endpoints(db, *endpoints);
  if (!resolved) return bulk_write_plan(rows.source, {}, {});
  std::vector<std::string> columns;
  add_endpoint_columns(endpoints->source, columns);
  add_endpoint_columns(endpoints->target, columns);
  const std::int64_t type_id = ensure_edge_type_id(db, edge->type);

  std::string script = drop_edge_merge_tables_sql();
  script += edge_endpoint_tables_sql(kEdgeMergeSource, kEdgeMergeTarget, source_table_sql(rows.source), *resolved);
  script += merge_edges_sql(*endpoints, type_id);
  script += edge_scope_add_sql(kEdgeMergeSrc, type_id);
  script += drop_edge_merge_tables_sql();
  std::vector<engine::Op> steps;
  steps.emplace_back(engine::op::Exec{std::move(script)});
  return bulk_write_plan(rows.source, columns, std::move(steps));
}

}  // namespace zarn::runtime::bulk
