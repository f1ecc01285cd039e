/*
 * Turns a CREATE of one node per source row into a single SQL script. The planner checks that the
 * clauses fit, collects the property values and resolves labels, group and keys to ids; the script
 * builder then writes the text that one Exec step runs. Two temp tables carry the state inside the
 * script: one holds the first new node id and the row count, the other a row per node and
 * property. A node's id is computed from its row's rowid, so source rowids must run 1, 2, 3
 * without gaps.
 */
#include "core/backends/default/runtime/bulk/bulk_node_create.h"

#include <fmt/format.h>

#include "core/backends/default/catalog/label_groups.h"
#include "core/backends/default/runtime/bulk/bulk_shape_counts.h"
#include "core/backends/default/runtime/bulk/bulk_value_sql.h"

namespace zarn::runtime::bulk {
namespace {

constexpr const char* kCreateBatch = "__zarn_bulk_node_create_batch";
constexpr const char* kCreateProps = "__zarn_bulk_node_create_props";

// Needs at least one property, because a CASE without a WHEN and a VALUES without rows are both
// syntax errors; the caller checks for that.
std::string create_properties_sql(const std::string& source_sql, const std::string& label_rows,
                                  const std::vector<ResolvedSetItem>& properties) {
  std::string arms;
  // One VALUES row per property: VALUES has no limit on its rows, a compound
  // SELECT one of 500 terms.
  std::string property_rows;
  // Each property is known by its position in the list: key ids 12 and 15 give the rows (0, 12),
  // (1, 15), and the CASE arms for 0 and 1 pick their values.
  for (std::size_t i = 0; i < properties.size(); ++i) {
    arms += fmt::format("    WHEN {} THEN {}\n", i, bulk_value_sql(properties[i].value));
    property_rows += fmt::format("{}({}, {})", i == 0 ? "" : ", ", i, properties[i].key_id);
  }
  // With first_node_id 101, the row with rowid 3 belongs to node 103. NULL values stay in the temp
  // table but are not stored in node_property.
  return fmt::format(
             "CREATE TEMP TABLE {0}(\n  node_id INTEGER NOT NULL,\n  key_id INTEGER NOT NULL,\n  value\n);\n"
             "INSERT INTO {0}(node_id, key_id, value)\n"
             "SELECT\n"
             "  batch.first_node_id + b.rowid - 1 AS node_id,\n"
             "  property.key_id AS key_id,\n"
             "  CASE property.__ordinal\n{1}  END AS value\n"
             "FROM {2} AS b\n"
             "CROSS JOIN {3} AS batch\n"
             "CROSS JOIN (SELECT column1 AS __ordinal, column2 AS key_id FROM (VALUES {4})) AS property;\n"
             "INSERT INTO node_property(node_id, key_id, value)\n"
             "SELECT node_id, key_id, value\n"
             "FROM {0}\n"
             "WHERE value IS NOT NULL;\n",
             kCreateProps, arms, source_sql, kCreateBatch, property_rows) +
         property_counts_for_labels_sql(kCreateProps, label_rows);
}

}  // namespace

std::string node_create_script(const std::string& source_sql, std::int64_t label_group_id,
                               const std::vector<std::int64_t>& label_ids,
                               const std::vector<ResolvedSetItem>& properties) {
  const std::string label_rows = label_rows_sql(label_ids);
  // After five inserts ending at id 105, the batch row is 105 - 5 + 1 = 101 with a count of 5.
  // Another insert placed between the two statements would change what both functions return. With
  // no source rows the count is 0 and no row uses the start id.
  std::string script = fmt::format(
      "DROP TABLE IF EXISTS temp.{0};\n"
      "DROP TABLE IF EXISTS temp.{1};\n"
      "CREATE TEMP TABLE {0}(\n  first_node_id INTEGER NOT NULL,\n  owner_count INTEGER NOT NULL\n);\n"
      // Rows have dense one-based rowids, the INSERT consumes them in that
      // order and SQLite gives one statement's new rows one contiguous id
      // range; the range is read by the very next statement.
      "INSERT INTO node(label_group_id)\n"
      "SELECT {2}\n"
      "FROM {3}\n"
      "ORDER BY rowid;\n"
      "INSERT INTO {0}(first_node_id, owner_count)\n"
      "SELECT last_insert_rowid() - changes() + 1, changes();\n",
      kCreateBatch, kCreateProps, label_group_id, source_sql);
  script += node_scope_add_sql(fmt::format("SELECT owner_count FROM {}", kCreateBatch), label_rows);
  if (!properties.empty()) script += create_properties_sql(source_sql, label_rows, properties);
  script += fmt::format("DROP TABLE IF EXISTS temp.{};\nDROP TABLE IF EXISTS temp.{};\n", kCreateBatch, kCreateProps);
  return script;
}

// Every nullopt is returned before the ensure calls, so a declined statement gets no ids ensured
// for it here.
std::optional<engine::StatementPlan> plan_bulk_node_create(const backend::Store& db, const DetectedRowSource& rows,
                                                           const std::vector<ql::Clause>& clauses) {
  const std::size_t at = rows.consumed;
  if (clauses.size() < at + 1) return std::nullopt;
  const auto* create = std::get_if<ql::CreateClause>(&clauses[at]);
  if (create == nullptr || create->patterns.size() != 1) return std::nullopt;
  const ql::PathPattern& path = create->patterns.front();
  if (path.var || path.pattern.size() != 1) return std::nullopt;
  const auto* node = std::get_if<ql::NodePattern>(&path.pattern.front());
  if (node == nullptr) return std::nullopt;

  std::vector<BulkSetItem> properties;
  for (const ql::MapEntry& entry : node->properties) {
    auto value = bulk_value_of(entry.value, rows.context);
    if (!value) return std::nullopt;
    properties.push_back(BulkSetItem{entry.key, std::move(*value)});
  }
  if (clauses.size() > at + 1) {
    // A SET can reach the new node only through its variable.
    if (!node->var) return std::nullopt;
    auto set_items = bulk_set_items(clauses, at + 1, rows.context, *node->var, false);
    if (!set_items) return std::nullopt;
    for (BulkSetItem& item : *set_items) properties.push_back(std::move(item));
  }
  std::vector<std::string> keys;
  std::vector<std::string> columns;
  for (const BulkSetItem& item : properties) {
    keys.push_back(item.key);
    add_value_columns(item.value, columns);
  }
  // The script makes one row per node and item, so a key in both the map and the SET would give a
  // node two rows for that key.
  if (!keys_distinct(keys)) return std::nullopt;

  const std::vector<std::int64_t> label_ids = ensure_label_ids(db, distinct_labels(node->labels));
  const std::int64_t group_id = backend::catalog::label_group_ensure(db.connection, label_ids);
  const std::vector<ResolvedSetItem> resolved = resolve_set_items(db, properties);
  std::vector<engine::Op> steps;
  steps.emplace_back(engine::op::Exec{node_create_script(source_table_sql(rows.source), group_id, label_ids, resolved)});
  return bulk_write_plan(rows.source, columns, std::move(steps));
}

}  // namespace zarn::runtime::bulk
