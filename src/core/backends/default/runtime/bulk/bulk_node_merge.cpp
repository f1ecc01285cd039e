/*
 * Merges nodes by one key property for a whole table of rows with one SQL script. The planner
 * checks the clauses and resolves names to ids in a BulkNodeMerge, which the SQL builders then
 * read. The script rejects NULL keys, records the rows that existing nodes match, creates a node
 * for each key left over, and gathers both results in an endpoint table of row and node pairs, on
 * which the SET items run. The order is fixed, as later steps read temp tables that earlier ones
 * fill.
 */
#include "core/backends/default/runtime/bulk/bulk_node_merge.h"

#include <fmt/format.h>

#include "core/backends/default/catalog/label_groups.h"
#include "core/backends/default/runtime/bulk/bulk_endpoint_sql.h"
#include "core/backends/default/runtime/bulk/bulk_failure_guard.h"
#include "core/backends/default/runtime/bulk/bulk_node_set.h"
#include "core/backends/default/runtime/bulk/bulk_shape_counts.h"
#include "core/backends/default/runtime/bulk/bulk_value_sql.h"
#include "core/backends/default/sql/key_equality.h"
#include "core/backends/default/sql/quote.h"
#include "core/backends/default/staged/stage4/merge_write.h"

namespace zarn::runtime::bulk {
namespace {

// drop_merge_tables_sql covers the first four tables. The endpoint table is the script's result,
// so whoever asked for it drops it.
constexpr const char* kMergeGuard = "__zarn_bulk_node_merge_key_check";
constexpr const char* kMergeExisting = "__zarn_bulk_node_merge_existing";
constexpr const char* kMergeMissing = "__zarn_bulk_node_merge_missing";
constexpr const char* kMergeCreated = "__zarn_bulk_node_merge_created";
constexpr const char* kMergeEndpoint = "__zarn_bulk_node_merge_endpoint";
constexpr const char* kMergeSetFinal = "__zarn_bulk_node_merge_set_final";

std::string drop_merge_tables_sql() {
  std::string out;
  for (const char* table : {kMergeGuard, kMergeExisting, kMergeMissing, kMergeCreated})
    out += fmt::format("DROP TABLE IF EXISTS temp.{};\n", table);
  return out;
}

// Fails the script at the first row whose key is NULL, with the ordinary
// writer's message.
std::string null_key_guard_sql(const BulkNodeMerge& merge, const std::string& key) {
  return failure_guard_sql(
      kMergeGuard,
      fmt::format("SELECT {} FROM {} AS b WHERE {} IS NULL LIMIT 1",
                  sql::sql_quote_string(staged::stage4::merge_null_property_message(merge.key_name)),
                  merge.source_sql, key));
}

// The first row of every key that no existing node holds (lists equal as
// Cypher compares them are one key), and one new node per such key in
// first-row order.
std::string create_missing_sql(const BulkNodeMerge& merge, const std::string& key) {
  // Keys 1, 1.0 and '1' in rows 1 to 3 fall into two partitions, so rows 1 and 3 stay in the
  // missing table and two nodes are made.
  const std::string key_class = value_class_sql(key);
  // Ids are counted back from the last one: with two nodes created and a last id of 205, the base
  // is 203 and the keys get 204 and 205 in first-row order. The new nodes are identical until
  // their key is stored, so the ROW_NUMBER order alone decides which key gets which id. The NOT
  // NULL columns rely on the key guard having run.
  return fmt::format(
      "CREATE TEMP TABLE {0}(\n  __first_bind_rowid INTEGER PRIMARY KEY,\n  value_class TEXT NOT NULL,\n"
      "  value NOT NULL,\n  value_key NOT NULL\n) WITHOUT ROWID;\n"
      "INSERT INTO {0}(__first_bind_rowid, value_class, value, value_key)\n"
      "SELECT first_rowid, value_class, value, value_key FROM (\n"
      "  SELECT b.rowid AS first_rowid, {1} AS value_class, {2} AS value, {7} AS value_key,\n"
      "    ROW_NUMBER() OVER (PARTITION BY {1}, {7} ORDER BY b.rowid) AS __rank\n"
      "  FROM {3} AS b\n"
      "  WHERE NOT EXISTS (SELECT 1 FROM {4} AS e WHERE e.__bind_rowid = b.rowid)\n"
      ")\n"
      "WHERE __rank = 1;\n"
      "CREATE TEMP TABLE {5}(\n  __first_bind_rowid INTEGER PRIMARY KEY,\n  value_class TEXT NOT NULL,\n"
      "  value NOT NULL,\n  value_key NOT NULL,\n  node_id INTEGER NOT NULL\n) WITHOUT ROWID;\n"
      "INSERT INTO node(label_group_id)\nSELECT {6} FROM {0} ORDER BY __first_bind_rowid;\n"
      // New ids of one statement are consecutive and end at last_insert_rowid();
      // the created table has no rowid, so filling it keeps that value.
      "INSERT INTO {5}(__first_bind_rowid, value_class, value, value_key, node_id)\n"
      "SELECT m.__first_bind_rowid, m.value_class, m.value, m.value_key,\n"
      "  (base.last_id - base.created) + ROW_NUMBER() OVER (ORDER BY m.__first_bind_rowid)\n"
      "FROM {0} AS m\n"
      "CROSS JOIN (SELECT last_insert_rowid() AS last_id, (SELECT COUNT(*) FROM {0}) AS created) AS base;\n"
      "CREATE INDEX {5}_value ON {5}(value_class, value_key);\n",
      kMergeMissing, key_class, key, merge.source_sql, kMergeExisting, kMergeCreated, merge.label_group_id,
      sql::equality_key_sql(key));
}

// Runs after create_missing_sql, since all three parts read the created table. Each new node gets
// one stored property, its key; the subquery adds the key id, which the table itself does not
// hold.
std::string created_counts_sql(const BulkNodeMerge& merge) {
  const std::string label_rows = label_rows_sql(merge.label_ids);
  return node_scope_add_sql(fmt::format("SELECT COUNT(*) FROM {}", kMergeCreated), label_rows) +
         fmt::format("INSERT INTO node_property(node_id, key_id, value)\nSELECT node_id, {}, value FROM {} WHERE 1;\n",
                     merge.key_id, kMergeCreated) +
         property_counts_for_labels_sql(
             fmt::format("(SELECT {} AS key_id, value FROM {})", merge.key_id, kMergeCreated), label_rows);
}

// Takes the rows in two disjoint sets. Rows with a match keep every node they matched, with the
// label group recorded for it; the others find their created node by value class and equality key,
// so two rows holding the same new key get the same node id. Created nodes carry the merge's own
// group.
std::string merge_endpoint_sql(const BulkNodeMerge& merge, const std::string& key, const std::string& endpoint) {
  return fmt::format(
      "CREATE TEMP TABLE {0}(\n  __bind_rowid INTEGER NOT NULL,\n  node_id INTEGER NOT NULL,\n"
      "  label_group_id INTEGER NOT NULL\n);\n"
      "INSERT INTO {0}(__bind_rowid, node_id, label_group_id)\n"
      "SELECT __bind_rowid, node_id, label_group_id FROM {1};\n"
      "INSERT INTO {0}(__bind_rowid, node_id, label_group_id)\n"
      "SELECT b.rowid, c.node_id, {2}\n"
      "FROM {3} AS b\n"
      "JOIN {4} AS c ON c.value_class = {5} AND c.value_key = {6}\n"
      "WHERE NOT EXISTS (SELECT 1 FROM {1} AS e WHERE e.__bind_rowid = b.rowid);\n"
      "CREATE INDEX {0}_node_id ON {0}(node_id, __bind_rowid);\n",
      endpoint, kMergeExisting, merge.label_group_id, merge.source_sql, kMergeCreated, value_class_sql(key),
      sql::equality_key_sql(key));
}

}  // namespace

// A returned item always wraps a BulkColumn. resolve_node_merge takes it out with std::get, which
// would throw on another kind of value.
std::optional<BulkSetItem> node_merge_key_item(const ql::NodePattern& node, const RowContext& rows) {
  if (node.labels.empty() || node.properties.size() != 1) return std::nullopt;
  const ql::MapEntry& entry = node.properties.front();
  auto column = row_column_of(entry.value, rows);
  if (!column) return std::nullopt;
  return BulkSetItem{entry.key, BulkValue{BulkColumn{std::move(*column)}}};
}

// Call this only once the statement is known to fit, as ids are ensured here. Labels come first
// because both group calls take their ids.
BulkNodeMerge resolve_node_merge(const backend::Store& db, const std::string& source_sql, const ql::NodePattern& node,
                                 const BulkSetItem& key_item, const std::vector<BulkSetItem>& set_items) {
  BulkNodeMerge plan;
  plan.source_sql = source_sql;
  plan.label_ids = ensure_label_ids(db, distinct_labels(node.labels));
  plan.label_group_id = backend::catalog::label_group_ensure(db.connection, plan.label_ids);
  plan.group_ids = backend::catalog::label_groups_with_all_labels(db.catalog, db.connection, plan.label_ids);
  plan.key_name = key_item.key;
  plan.key_id = ensure_key_ids(db, {key_item.key}).front();
  plan.key_column = std::get<BulkColumn>(key_item.value).name;
  plan.set_items = resolve_set_items(db, set_items);
  return plan;
}

std::string node_merge_into_sql(const BulkNodeMerge& merge, const std::string& endpoint_table) {
  // The canonical form is what a created node stores as its key; the guard and the lookup take the
  // raw column expression instead.
  const std::string key = canonical_value_sql(row_column_sql(merge.key_column));
  NodeKeyLookup lookup{row_column_sql(merge.key_column), merge.key_id, merge.group_ids, {}};
  // Clears tables left under these names, on which the plain CREATE TEMP TABLE statements would
  // fail.
  std::string script = drop_merge_tables_sql() + fmt::format("DROP TABLE IF EXISTS temp.{};\n", endpoint_table);
  // Comes ahead of the writes to the node tables, so a NULL key stops the script before a node is
  // made.
  script += null_key_guard_sql(merge, row_column_sql(merge.key_column));
  // Matches are recorded before any node is created, and both later steps that ask whether a row
  // has a match read this record, so new nodes do not count as matches.
  script += node_key_lookup_sql(kMergeExisting, merge.source_sql, lookup);
  // Serves the NOT EXISTS tests by row in create_missing_sql and merge_endpoint_sql.
  script += fmt::format("CREATE INDEX {0}_bind_rowid ON {0}(__bind_rowid);\n", kMergeExisting);
  script += create_missing_sql(merge, key);
  script += created_counts_sql(merge);
  script += merge_endpoint_sql(merge, key, endpoint_table);
  // Works on the endpoint table, so found and created nodes are set alike, and must follow the
  // step that fills it. The list of items may be empty.
  script += node_set_items_sql(endpoint_table, merge.source_sql, merge.set_items, kMergeSetFinal);
  // The endpoint table is left out of this drop, for the caller to read first.
  script += drop_merge_tables_sql();
  return script;
}

std::string node_merge_sql(const BulkNodeMerge& merge) {
  return node_merge_into_sql(merge, kMergeEndpoint) + fmt::format("DROP TABLE IF EXISTS temp.{};\n", kMergeEndpoint);
}

// Declines with nullopt until the shape is certain and only then resolves ids. The whole script
// becomes a single Exec step.
std::optional<engine::StatementPlan> try_bulk_node_write(const backend::Store& db, const DetectedRowSource& rows,
                                                         const std::vector<ql::Clause>& clauses) {
  const std::size_t at = rows.consumed;
  if (clauses.size() < at + 1) return std::nullopt;
  const auto* merge = std::get_if<ql::MergeClause>(&clauses[at]);
  // The endpoint table does not tell created nodes from found ones, so SET parts that depend on
  // that difference cannot be run from it.
  if (merge == nullptr || !merge->on_create_set.empty() || !merge->on_match_set.empty()) return std::nullopt;
  const ql::PathPattern& path = merge->pattern;
  if (path.var || path.pattern.size() != 1) return std::nullopt;
  const auto* node = std::get_if<ql::NodePattern>(&path.pattern.front());
  if (node == nullptr) return std::nullopt;
  const auto key_item = node_merge_key_item(*node, rows.context);
  if (!key_item) return std::nullopt;

  std::vector<BulkSetItem> set_items;
  if (clauses.size() > at + 1) {
    // Without a variable, the clauses that follow have no way to name the merged node.
    if (!node->var) return std::nullopt;
    auto items = bulk_set_items(clauses, at + 1, rows.context, *node->var, true);
    if (!items) return std::nullopt;
    set_items = std::move(*items);
  }
  // A SET of the key, or of one key twice, changes what later rows merge
  // with or interacts row by row: the ordinary route runs those.
  std::vector<std::string> keys{key_item->key};
  std::vector<std::string> columns;
  add_value_columns(key_item->value, columns);
  for (const BulkSetItem& item : set_items) {
    keys.push_back(item.key);
    add_value_columns(item.value, columns);
  }
  if (!keys_distinct(keys)) return std::nullopt;

  const BulkNodeMerge plan = resolve_node_merge(db, source_table_sql(rows.source), *node, *key_item, set_items);
  std::vector<engine::Op> steps;
  steps.emplace_back(engine::op::Exec{node_merge_sql(plan)});
  return bulk_write_plan(rows.source, columns, std::move(steps));
}

}  // namespace zarn::runtime::bulk
