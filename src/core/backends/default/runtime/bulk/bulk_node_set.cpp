/*
 * Turns a SET on matched nodes into one SQL script inside a write plan. plan_bulk_node_set walks
 * the clauses behind the row source and returns none as soon as one does not fit. The script first
 * builds an indexed table pairing rows with nodes; node_set_items_sql then appends one block per
 * item, and the endpoint table is dropped last because the blocks read it. Within a replacing
 * block the counters are lowered from the stored values before those are overwritten.
 */
#include "core/backends/default/runtime/bulk/bulk_node_set.h"

#include <fmt/format.h>

#include "core/backends/default/runtime/bulk/bulk_endpoint_sql.h"
#include "core/backends/default/runtime/bulk/bulk_shape_counts.h"
#include "core/backends/default/runtime/bulk/bulk_keep_existing_sql.h"
#include "core/backends/default/runtime/bulk/bulk_value_sql.h"

namespace zarn::runtime::bulk {
namespace {

constexpr const char* kSetEndpoint = "__zarn_bulk_node_set_endpoint";
constexpr const char* kSetFinal = "__zarn_bulk_node_set_final";

// Fills {final}(node_id, value): the last row's value per node, or the
// constant once per node.
std::string replacing_final_sql(const std::string& final_table, const std::string& endpoint,
                                const std::string& source_sql, const ResolvedSetItem& item) {
  // The primary key allows one row per node, so both branches below must reduce repeated nodes
  // themselves or the INSERT fails.
  std::string out = fmt::format("CREATE TEMP TABLE {}(node_id INTEGER PRIMARY KEY, value) WITHOUT ROWID;\n", final_table);
  // A constant is the same for each row, so DISTINCT alone leaves one row per node and the source
  // table need not be joined.
  if (std::holds_alternative<types::StoredCell>(item.value)) {
    return out + fmt::format("INSERT INTO {}(node_id, value)\nSELECT DISTINCT endpoint.node_id, {}\nFROM {} AS endpoint;\n",
                             final_table, bulk_value_sql(item.value), endpoint);
  }
  // Rank 1 is a node's highest __bind_rowid. If rows 2 and 5 both name node 7, row 5 is kept, even
  // when its value is NULL, which later removes the property.
  return out + fmt::format(
                   "INSERT INTO {0}(node_id, value)\n"
                   "SELECT node_id, value FROM (\n"
                   "  SELECT endpoint.node_id AS node_id, {1} AS value,\n"
                   "    ROW_NUMBER() OVER (PARTITION BY endpoint.node_id ORDER BY endpoint.__bind_rowid DESC) AS __rank\n"
                   "  FROM {2} AS endpoint\n"
                   "  JOIN {3} AS b ON b.rowid = endpoint.__bind_rowid\n"
                   ")\n"
                   "WHERE __rank = 1;\n",
                   final_table, bulk_value_sql(item.value), endpoint, source_sql);
}

std::string replacing_item_sql(const std::string& final_table, const std::string& endpoint,
                               const std::string& source_sql, const ResolvedSetItem& item) {
  // This text runs inside the subtract statement, so it reads node_property as it stands at that
  // point. Nodes without the key drop out through the join and lower no counter.
  const std::string old_values = fmt::format(
      "SELECT np.node_id AS node_id, np.value AS value FROM {} AS f\n"
      "JOIN node_property AS np ON np.node_id = f.node_id AND np.key_id = {}",
      final_table, item.key_id);
  const std::string new_values = fmt::format("SELECT node_id, value FROM {}", final_table);
  // The order matters: fill the work table, take the old values out of the counters, change the
  // property rows, then count the new values. Subtracting after the upsert would take the new
  // values for the old ones. A NULL in the work table deletes the property and is skipped by both
  // the upsert and the counting.
  return replacing_final_sql(final_table, endpoint, source_sql, item) +
         property_counts_subtract_sql(old_values, item.key_id) +
         fmt::format(
             "DELETE FROM node_property WHERE key_id = {1} AND node_id IN (SELECT node_id FROM {0} WHERE value IS NULL);\n"
             "INSERT INTO node_property(node_id, key_id, value)\n"
             "SELECT node_id, {1}, value FROM {0} WHERE value IS NOT NULL\n"
             "ON CONFLICT(node_id, key_id) DO UPDATE SET value = excluded.value;\n",
             final_table, item.key_id) +
         property_counts_add_sql(new_values, item.key_id);
}

// Only nodes without the key, from their first row with a non-NULL value.
std::string keep_existing_item_sql(const std::string& final_table, const std::string& endpoint,
                                   const std::string& source_sql, const ResolvedSetItem& item) {
  // Nothing is subtracted here, because filling a missing key replaces no stored value.
  return keep_existing_values_sql("node", final_table, endpoint, source_sql, bulk_value_sql(item.value),
                                  item.key_id) +
         property_counts_add_sql(fmt::format("SELECT node_id, value FROM {}", final_table), item.key_id);
}

}  // namespace

std::string node_set_items_sql(const std::string& endpoint_table, const std::string& source_sql,
                               const std::vector<ResolvedSetItem>& items, const std::string& final_base) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::string final_table = fmt::format("{}_{}", final_base, i);
    // A leftover table of this name would make the CREATE fail, so it is dropped before use as
    // well as after.
    out += fmt::format("DROP TABLE IF EXISTS temp.{};\n", final_table);
    out += std::holds_alternative<BulkKeepExisting>(items[i].value)
               ? keep_existing_item_sql(final_table, endpoint_table, source_sql, items[i])
               : replacing_item_sql(final_table, endpoint_table, source_sql, items[i]);
    out += fmt::format("DROP TABLE IF EXISTS temp.{};\n", final_table);
  }
  return out;
}

std::optional<engine::StatementPlan> plan_bulk_node_set(const backend::Store& db, const DetectedRowSource& rows,
                                                        const std::vector<ql::Clause>& clauses) {
  const std::size_t at = rows.consumed;
  // A MATCH and at least one SET must follow the source: with UNWIND and WITH consumed, at is 2
  // and four clauses are the minimum.
  if (clauses.size() < at + 2) return std::nullopt;
  const auto* match = std::get_if<ql::MatchClause>(&clauses[at]);
  if (match == nullptr) return std::nullopt;
  const auto endpoint = bulk_node_endpoint(*match, rows.context);
  if (!endpoint) return std::nullopt;
  const auto items = bulk_set_items(clauses, at + 1, rows.context, endpoint->var, true);
  if (!items || items->empty()) return std::nullopt;
  // Each item runs as a whole block over all rows, which matches row-by-row order only if no key
  // is written twice. A SET of nothing but NULL constants is turned down here too.
  if (!set_items_separable(*items, {})) return std::nullopt;

  const auto resolved = resolve_node_endpoint(db, *endpoint);
  // This return comes before resolve_set_items, so the item keys are not resolved when no node can
  // match.
  if (!resolved) return bulk_write_plan(rows.source, {}, {});
  // Gathers the row keys the script reads; one that both finds the node and supplies a value is
  // listed once.
  std::vector<std::string> columns;
  add_endpoint_columns(*endpoint, columns);
  for (const BulkSetItem& item : *items) add_value_columns(item.value, columns);
  const std::vector<ResolvedSetItem> set_items = resolve_set_items(db, *items);

  const std::string source_sql = source_table_sql(rows.source);
  std::string script = fmt::format("DROP TABLE IF EXISTS temp.{};\n", kSetEndpoint);
  script += endpoint_table_sql(kSetEndpoint, source_sql, *resolved);
  // Node first, then row number: the same order as the PARTITION BY and ORDER BY that pick a
  // node's last row.
  script += fmt::format("CREATE INDEX {0}_node_id ON {0}(node_id, __bind_rowid);\n", kSetEndpoint);
  script += node_set_items_sql(kSetEndpoint, source_sql, set_items, kSetFinal);
  script += fmt::format("DROP TABLE IF EXISTS temp.{};\n", kSetEndpoint);
  std::vector<engine::Op> steps;
  steps.emplace_back(engine::op::Exec{std::move(script)});
  return bulk_write_plan(rows.source, columns, std::move(steps));
}

}  // namespace zarn::runtime::bulk
