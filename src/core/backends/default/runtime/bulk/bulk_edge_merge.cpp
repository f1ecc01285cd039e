#include "core/backends/default/runtime/bulk/bulk_edge_merge.h"

#include <fmt/format.h>

#include "core/backends/default/runtime/bulk/bulk_edge_endpoints_sql.h"
#include "core/backends/default/runtime/bulk/bulk_edge_merge_set_op.h"
#include "core/backends/default/runtime/bulk/bulk_edge_set_sql.h"
#include "core/backends/default/runtime/bulk/bulk_edge_shapes.h"
#include "core/backends/default/runtime/bulk/bulk_failure_guard.h"
#include "core/backends/default/runtime/bulk/bulk_shape_counts.h"
#include "core/backends/default/runtime/bulk/bulk_value_sql.h"
#include "core/backends/default/sql/key_equality.h"
#include "core/backends/default/sql/quote.h"
#include "core/backends/default/staged/stage4/merge_write.h"

namespace zarn::runtime::bulk {
namespace {

constexpr const char* kEdgeMergeSource = "__zarn_bulk_edge_merge_source_endpoint";
constexpr const char* kEdgeMergeTarget = "__zarn_bulk_edge_merge_target_endpoint";
constexpr const char* kEdgeMergePairs = "__zarn_bulk_edge_merge_pairs";
constexpr const char* kEdgeMergeGuard = "__zarn_bulk_edge_merge_key_check";
constexpr const char* kEdgeMergeSrc = "__zarn_bulk_edge_merge_src";
constexpr const char* kEdgeMergeMap = "__zarn_bulk_edge_merge_map";
constexpr const char* kEdgeMergeProps = "__zarn_bulk_edge_merge_props";
constexpr const char* kEdgeMergeSetEdgeRows = "__zarn_bulk_edge_merge_set_edge_rows";
constexpr const char* kEdgeMergeSetEdgeMap = "__zarn_bulk_edge_merge_set_edge_map";
constexpr const char* kEdgeMergeSetLatest = "__zarn_bulk_edge_merge_set_latest";
constexpr const char* kEdgeMergeSetFinal = "__zarn_bulk_edge_merge_set_final";

struct EdgeMerge {
  std::string source_table;  // endpoint tables (__bind_rowid, node_id, label_group_id)
  std::string target_table;  // indexed by __bind_rowid
  std::int64_t type_id = 0;
  std::string source_sql;
  std::vector<EdgeMergeItem> items;  // the relationship's properties, keys distinct
  std::vector<ResolvedSetItem> set_items;  // of the SET clauses after the MERGE, keys distinct
  bool probe_existing = true;  // false when the type has no relationship yet
};

std::string drop_edge_merge_tables_sql() {
  std::string out;
  for (const char* table :
       {kEdgeMergeSetEdgeRows, kEdgeMergeProps, kEdgeMergeMap, kEdgeMergeSrc, kEdgeMergePairs, kEdgeMergeTarget,
        kEdgeMergeSource})
    out += fmt::format("DROP TABLE IF EXISTS temp.{};\n", table);
  return out;
}

// ", v0, v1, ..." with the prefix before each name.
std::string value_columns_sql(const EdgeMerge& merge, const std::string& prefix) {
  std::string out;
  for (std::size_t i = 0; i < merge.items.size(); ++i) out += fmt::format(", {}v{}", prefix, i);
  return out;
}

// Every (row, source node, target node) with the row's merge values.
std::string merge_pairs_sql(const EdgeMerge& merge) {
  std::string values;
  for (std::size_t i = 0; i < merge.items.size(); ++i)
    values += fmt::format(", {} AS v{}", bulk_value_sql(merge.items[i].item.value), i);
  const std::string rows =
      merge.items.empty() ? "" : fmt::format("\nJOIN {} AS b ON b.rowid = source_endpoint.__bind_rowid", merge.source_sql);
  return fmt::format(
      "CREATE TEMP TABLE {0} AS\n"
      "SELECT source_endpoint.__bind_rowid AS __bind_rowid, source_endpoint.node_id AS from_node,\n"
      "  target_endpoint.node_id AS to_node, source_endpoint.label_group_id AS source_label_group_id,\n"
      "  target_endpoint.label_group_id AS target_label_group_id{1}\n"
      "FROM {2} AS source_endpoint\n"
      "JOIN {3} AS target_endpoint ON target_endpoint.__bind_rowid = source_endpoint.__bind_rowid{4};\n",
      kEdgeMergePairs, values, merge.source_table, merge.target_table, rows);
}

// Fails with the ordinary writer's message at the first NULL merge value
// the ordinary route meets.
std::string null_value_guard_sql(const EdgeMerge& merge, const std::string& order) {
  std::string arms;
  std::string any_null;
  for (std::size_t i = 0; i < merge.items.size(); ++i) {
    arms += fmt::format(" WHEN v{} IS NULL THEN {}", i,
                        sql::sql_quote_string(staged::stage4::merge_null_property_message(merge.items[i].key)));
    any_null += fmt::format("{}v{} IS NULL", i == 0 ? "" : " OR ", i);
  }
  return failure_guard_sql(kEdgeMergeGuard, fmt::format("SELECT CASE{} END FROM {} WHERE {} ORDER BY {} LIMIT 1",
                                                        arms, kEdgeMergePairs, any_null, order));
}

// The relationships of pair p's type from its source to its target holding
// every merge value: "edge AS existing ... WHERE ...".
std::string matching_edges_sql(const EdgeMerge& merge) {
  std::string properties;
  for (std::size_t i = 0; i < merge.items.size(); ++i) {
    const std::string alias = fmt::format("ep_{}", i);
    properties += fmt::format(
        "\n      AND EXISTS (SELECT 1 FROM edge_property AS {0} WHERE {0}.edge_id = existing.id AND {0}.key_id = {1}"
        " AND {2})",
        alias, merge.items[i].item.key_id, joined_value_eq_sql(fmt::format("p.v{}", i), alias));
  }
  return fmt::format(
      "edge AS existing INDEXED BY idx_edge_from_type_to_id\n"
      "    WHERE existing.from_node = p.from_node AND existing.type_id = {} AND existing.to_node = p.to_node{}",
      merge.type_id, properties);
}

// The relationships to create: per pair and merge values (1 and 1.0 one
// value, so are [1] and [1.0]; 1 and '1' two) without an existing match, the first row the
// ordinary route meets; the existence test runs before the insert, so rows
// the batch repeats create once. A fresh type needs no test.
std::string merge_edges_sql(const EdgeMerge& merge, const std::string& order) {
  std::string partition = "from_node, to_node";
  for (std::size_t i = 0; i < merge.items.size(); ++i) {
    const std::string value = fmt::format("v{}", i);
    partition += fmt::format(", {}, {}", value_class_sql(value), sql::equality_key_sql(value));
  }
  const std::string values = value_columns_sql(merge, "");
  const std::string unmatched =
      merge.probe_existing ? "\n  WHERE NOT EXISTS (\n    SELECT 1 FROM " + matching_edges_sql(merge) + "\n  )" : "";
  return fmt::format(
      "CREATE TEMP TABLE {0} AS\n"
      "SELECT ROW_NUMBER() OVER (ORDER BY {1}) AS __rn, __bind_rowid, from_node, to_node, source_label_group_id,\n"
      "  target_label_group_id{2}\n"
      "FROM (\n"
      "  SELECT p.*, ROW_NUMBER() OVER (PARTITION BY {3} ORDER BY p.__bind_rowid) AS __first\n"
      "  FROM {4} AS p{5}\n"
      ")\n"
      "WHERE __first = 1;\n"
      "INSERT INTO edge(from_node, to_node, type_id)\n"
      "SELECT from_node, to_node, {6} FROM {0} ORDER BY __rn;\n",
      kEdgeMergeSrc, order, values, partition, kEdgeMergePairs, unmatched, merge.type_id);
}

// The merge values as the new relationships' properties, and their counters.
std::string merged_properties_sql(const EdgeMerge& merge) {
  std::string selects;
  for (std::size_t i = 0; i < merge.items.size(); ++i) {
    selects += fmt::format("{}SELECT edge_id, {} AS key_id, v{} AS value FROM {}", i == 0 ? "" : "\nUNION ALL\n",
                           merge.items[i].item.key_id, i, kEdgeMergeMap);
  }
  return fmt::format(
             // New ids of one statement are consecutive and end at last_insert_rowid().
             "CREATE TEMP TABLE {0} AS\n"
             "SELECT (base.last_id - base.created) + s.__rn AS edge_id, s.source_label_group_id,\n"
             "  s.target_label_group_id{1}\n"
             "FROM {2} AS s\n"
             "CROSS JOIN (SELECT last_insert_rowid() AS last_id, (SELECT COUNT(*) FROM {2}) AS created) AS base;\n"
             "CREATE TEMP TABLE {3} AS\n{4};\n"
             "INSERT INTO edge_property(edge_id, key_id, value)\nSELECT edge_id, key_id, value FROM {3};\n",
             kEdgeMergeMap, value_columns_sql(merge, "s."), kEdgeMergeSrc, kEdgeMergeProps, selects) +
         edge_property_counts_add_sql(kEdgeMergeProps, kEdgeMergeMap, merge.type_id);
}

// The SET items on every relationship each row merged: the one it found or
// made (items never write a merge key, so the batch's merges see the same).
std::string merged_edges_set_sql(const EdgeMerge& merge) {
  return edge_rows_table_sql(kEdgeMergeSetEdgeRows) +
         fmt::format(
             "INSERT INTO {}(__bind_rowid, edge_id, source_label_group_id, target_label_group_id)\n"
             "SELECT p.__bind_rowid, existing.id, p.source_label_group_id, p.target_label_group_id\n"
             "FROM {} AS p\n"
             "JOIN {};\n",
             kEdgeMergeSetEdgeRows, kEdgeMergePairs, matching_edges_sql(merge)) +
         edge_set_items_sql(EdgeSetTables{kEdgeMergeSetEdgeRows, kEdgeMergeSetEdgeMap, kEdgeMergeSetLatest,
                                          kEdgeMergeSetFinal},
                            merge.source_sql, merge.set_items, merge.type_id);
}

// The merge over the endpoint tables, pairs created in `order`.
std::string edge_merge_pairs_script(const EdgeMerge& merge, const std::string& order) {
  std::string script = merge_pairs_sql(merge);
  if (!merge.items.empty()) script += null_value_guard_sql(merge, order);
  script += merge_edges_sql(merge, order);
  script += edge_scope_add_sql(kEdgeMergeSrc, merge.type_id);
  if (!merge.items.empty()) script += merged_properties_sql(merge);
  if (!merge.set_items.empty()) script += merged_edges_set_sql(merge);
  return script;
}

// The items of the SET clauses from `first` on, all on the merged
// relationship, none on a merge key; empty without clauses. None otherwise.
std::optional<std::vector<BulkSetItem>> merged_edge_set_items(const std::vector<ql::Clause>& clauses,
                                                              std::size_t first, const RowContext& rows,
                                                              const BulkEdgePattern& edge,
                                                              const std::vector<std::string>& merge_keys) {
  if (first == clauses.size()) return std::vector<BulkSetItem>{};
  if (!edge.var || *edge.var == rows.unwind_var || rows.aliases.count(*edge.var) != 0) return std::nullopt;
  auto items = bulk_set_items(clauses, first, rows, *edge.var, true);
  // A merge key written by SET would change what later rows merge on.
  if (!items || items->empty() || !set_items_separable(*items, merge_keys)) return std::nullopt;
  return items;
}

}  // namespace

std::string edge_merge_between_sql(const std::string& source_sql, const std::string& source_table,
                                   const std::string& target_table, std::int64_t type_id, const std::string& order,
                                   bool probe_existing) {
  const EdgeMerge merge{source_table, target_table, type_id, source_sql, {}, {}, probe_existing};
  return drop_edge_merge_tables_sql() + edge_merge_pairs_script(merge, order) + drop_edge_merge_tables_sql();
}

std::string edge_merge_script(const BulkEdgeMergePlan& plan, bool fresh_type) {
  const EdgeMerge merge{kEdgeMergeSource, kEdgeMergeTarget, plan.type_id, plan.source_sql,
                        plan.items,       plan.set_items,   !fresh_type};
  return drop_edge_merge_tables_sql() + plan.endpoints_sql + edge_merge_pairs_script(merge, plan.order) +
         drop_edge_merge_tables_sql();
}

std::optional<engine::StatementPlan> plan_bulk_edge_merge(const backend::Store& db, const DetectedRowSource& rows,
                                                          const std::vector<ql::Clause>& clauses) {
  const auto matched = bulk_endpoint_matches(clauses, rows.consumed, rows.context);
  if (!matched || matched->next >= clauses.size()) return std::nullopt;
  const auto* merge = std::get_if<ql::MergeClause>(&clauses[matched->next]);
  if (merge == nullptr || !merge->on_create_set.empty() || !merge->on_match_set.empty()) return std::nullopt;
  const auto edge = bulk_edge_pattern(merge->pattern);
  if (!edge) return std::nullopt;
  const auto endpoints = oriented_endpoints(*matched, *edge);
  if (!endpoints) return std::nullopt;
  const auto properties = edge_property_items(*edge, rows.context);
  if (!properties) return std::nullopt;
  std::vector<std::string> keys;
  for (const BulkSetItem& item : *properties) keys.push_back(item.key);
  const auto set_items = merged_edge_set_items(clauses, matched->next + 1, rows.context, *edge, keys);
  if (!set_items) return std::nullopt;

  const auto resolved = resolve_edge_endpoints(db, *endpoints);
  if (!resolved) return bulk_write_plan(rows.source, {}, {});
  std::vector<std::string> columns = edge_row_columns(*endpoints, *properties);
  for (const BulkSetItem& item : *set_items) add_value_columns(item.value, columns);

  const std::string source_sql = source_table_sql(rows.source);
  BulkEdgeMergePlan plan{edge_endpoint_tables_sql(kEdgeMergeSource, kEdgeMergeTarget, source_sql, *resolved),
                         edge_order_sql(*endpoints, "__bind_rowid", "from_node", "to_node"),
                         ensure_edge_type_id(db, edge->type),
                         source_sql,
                         {},
                         resolve_set_items(db, *set_items)};
  const std::vector<ResolvedSetItem> items = resolve_set_items(db, *properties);
  for (std::size_t i = 0; i < items.size(); ++i) plan.items.push_back(EdgeMergeItem{keys[i], items[i]});
  std::vector<engine::Op> steps;
  // Without SET the script is chosen now (the plan runs at once); with SET
  // the step chooses it when it runs.
  if (plan.set_items.empty()) {
    steps.emplace_back(engine::op::Exec{edge_merge_script(plan, !edge_type_in_use(db.connection, plan.type_id))});
  } else {
    steps.emplace_back(engine::op::CallbackFn{bulk_edge_merge_set_op(std::move(plan))});
  }
  return bulk_write_plan(rows.source, columns, std::move(steps));
}

}  // namespace zarn::runtime::bulk
