/*
 * Builds the SQL text that sets properties on many relationships at once; nothing is executed
 * here. The caller creates and fills the edge rows table first, then runs the item script, which
 * reads that table together with the row source. The script reduces the rows to one entry per
 * relationship, and gives each SET item its own final table of relationship and value. Property
 * rows and graph-shape counters are both updated from that final table, which keeps them in step.
 */
#include "core/backends/default/runtime/bulk/bulk_edge_set_sql.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/backends/default/runtime/bulk/bulk_shape_counts.h"
#include "core/backends/default/runtime/bulk/bulk_keep_existing_sql.h"
#include "core/backends/default/runtime/bulk/bulk_value_sql.h"

namespace zarn::runtime::bulk {
namespace {

// The edge rows indexed by relationship and row, and the relationships of
// the edge rows, once each, with their endpoint groups.
std::string edge_map_sql(const EdgeSetTables& tables) {
  // A relationship named by rows 1 and 4 gets one map entry. Its rows must agree on the endpoint
  // groups: two different pairs would give two entries for one edge_id and fail on the primary
  // key.
  return fmt::format(
      "CREATE INDEX {0}_edge_bind ON {0}(edge_id, __bind_rowid);\n"
      "CREATE TEMP TABLE {1}(\n"
      "  edge_id INTEGER PRIMARY KEY,\n"
      "  source_label_group_id INTEGER NOT NULL,\n"
      "  target_label_group_id INTEGER NOT NULL\n"
      ") WITHOUT ROWID;\n"
      "INSERT INTO {1}(edge_id, source_label_group_id, target_label_group_id)\n"
      "SELECT edge_id, source_label_group_id, target_label_group_id FROM {0}\n"
      "GROUP BY edge_id, source_label_group_id, target_label_group_id;\n",
      tables.edge_rows, tables.edge_map);
}

// Whether some item replaces with a value read from the rows.
bool reads_latest_row(const std::vector<ResolvedSetItem>& items) {
  // Constants are the same for every row and keep-existing items search all rows themselves, so
  // neither needs the table of last rows.
  return std::any_of(items.begin(), items.end(), [](const ResolvedSetItem& item) {
    return !std::holds_alternative<types::StoredCell>(item.value) &&
           !std::holds_alternative<BulkKeepExisting>(item.value);
  });
}

// Each relationship's last row.
std::string latest_sql(const EdgeSetTables& tables) {
  // For a relationship found by rows 2 and 5 this keeps 5. The index on (edge_id, __bind_rowid)
  // already holds the rows in the order this grouping wants.
  return fmt::format(
      "CREATE TEMP TABLE {0}(edge_id INTEGER PRIMARY KEY, __bind_rowid INTEGER NOT NULL) WITHOUT ROWID;\n"
      "INSERT INTO {0}(edge_id, __bind_rowid)\n"
      "SELECT edge_id, MAX(__bind_rowid) FROM {1}\n"
      "GROUP BY edge_id;\n",
      tables.latest, tables.edge_rows);
}

// "(SELECT edge_id, <key> AS key_id, value FROM {final})".
std::string final_props_sql(const std::string& final_table, std::int64_t key_id) {
  // Same three columns as the old values in replacing_item_sql, so the counter statements can read
  // either side.
  return fmt::format("(SELECT edge_id, {} AS key_id, value FROM {})", key_id, final_table);
}

// The value of each relationship's last row, or the constant once per
// relationship.
std::string replacing_final_sql(const EdgeSetTables& tables, const std::string& final_table,
                                const std::string& source_sql, const ResolvedSetItem& item) {
  // The value column has no declared type, so SQLite applies no conversion and integers, reals,
  // texts and blobs keep their storage class.
  std::string out = fmt::format("CREATE TEMP TABLE {}(edge_id INTEGER PRIMARY KEY, value) WITHOUT ROWID;\n", final_table);
  // With a constant it does not matter which row came last, so the map alone supplies each
  // relationship once.
  if (std::holds_alternative<types::StoredCell>(item.value)) {
    return out + fmt::format("INSERT INTO {}(edge_id, value)\nSELECT edge_id, {} FROM {};\n", final_table,
                             bulk_value_sql(item.value), tables.edge_map);
  }
  // A NULL in the last row is kept as a final value. If row 2 gives 1 and row 5 gives NULL, the
  // result is NULL, not 1, and the property is removed later.
  return out + fmt::format(
                   "INSERT INTO {0}(edge_id, value)\n"
                   "SELECT latest.edge_id, {1}\n"
                   "FROM {2} AS latest\n"
                   "JOIN {3} AS b ON b.rowid = latest.__bind_rowid;\n",
                   final_table, bulk_value_sql(item.value), tables.latest, source_sql);
}

// Replaces one key on every selected relationship, whether or not it held the key before.
std::string replacing_item_sql(const EdgeSetTables& tables, const std::string& final_table,
                               const std::string& source_sql, const ResolvedSetItem& item, std::int64_t type_id) {
  // SQLite never reorders a CROSS JOIN, and INDEXED BY makes the statement fail rather than fall
  // back to another index.
  const std::string old_values = fmt::format(
      "(SELECT ep.edge_id AS edge_id, ep.key_id AS key_id, ep.value AS value\n"
      "  -- Keep the selected edge ids as the outer loop. If SQLite reorders this join around\n"
      "  -- the graph-shape UPDATE, it can build a key-only automatic index over every edge property.\n"
      "  FROM {} AS f\n"
      "  CROSS JOIN edge_property AS ep INDEXED BY sqlite_autoindex_edge_property_1\n"
      "    ON ep.edge_id = f.edge_id AND ep.key_id = {})",
      final_table, item.key_id);
  // The order matters: the old counts are subtracted while the old property rows can still be
  // read, and only then are those rows deleted. The DELETE covers every relationship in the final
  // table but the INSERT skips NULL, so setting NULL ends with no property row.
  return replacing_final_sql(tables, final_table, source_sql, item) +
         edge_property_counts_subtract_sql(old_values, tables.edge_map, type_id) +
         fmt::format(
             "DELETE FROM edge_property WHERE key_id = {1} AND edge_id IN (SELECT edge_id FROM {0});\n"
             "INSERT INTO edge_property(edge_id, key_id, value)\n"
             "SELECT edge_id, {1}, value FROM {0} WHERE value IS NOT NULL;\n",
             final_table, item.key_id) +
         edge_property_counts_add_sql(final_props_sql(final_table, item.key_id), tables.edge_map, type_id);
}

// Only relationships without the key, from their first row with a non-NULL
// value.
std::string keep_existing_item_sql(const EdgeSetTables& tables, const std::string& final_table,
                                   const std::string& source_sql, const ResolvedSetItem& item, std::int64_t type_id) {
  // Nothing is subtracted because no stored value is replaced. All edge rows are passed, not just
  // the last ones, since an earlier row may hold the first non-NULL value.
  return keep_existing_values_sql("edge", final_table, tables.edge_rows, source_sql, bulk_value_sql(item.value),
                                  item.key_id) +
         edge_property_counts_add_sql(final_props_sql(final_table, item.key_id), tables.edge_map, type_id);
}

}  // namespace

// No column is unique: one row may find several relationships and several rows the same one.
// __bind_rowid must be the rowid of the source row, because the values are later fetched by
// joining on it.
std::string edge_rows_table_sql(const std::string& table) {
  return fmt::format(
      "CREATE TEMP TABLE {}(\n"
      "  __bind_rowid INTEGER NOT NULL,\n"
      "  edge_id INTEGER NOT NULL,\n"
      "  source_label_group_id INTEGER NOT NULL,\n"
      "  target_label_group_id INTEGER NOT NULL\n"
      ");\n",
      table);
}

std::string edge_set_items_sql(const EdgeSetTables& tables, const std::string& source_sql,
                               const std::vector<ResolvedSetItem>& items, std::int64_t type_id) {
  // Temporary tables outlive a script on the same connection, so leftovers are dropped before the
  // plain CREATE statements, which would fail on an existing name.
  std::string out = fmt::format("DROP TABLE IF EXISTS temp.{};\nDROP TABLE IF EXISTS temp.{};\n", tables.edge_map,
                                tables.latest) +
                    edge_map_sql(tables);
  if (reads_latest_row(items)) out += latest_sql(tables);
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::string final_table = fmt::format("{}_{}", tables.final_base, i);
    out += fmt::format("DROP TABLE IF EXISTS temp.{};\n", final_table);
    out += std::holds_alternative<BulkKeepExisting>(items[i].value)
               ? keep_existing_item_sql(tables, final_table, source_sql, items[i], type_id)
               : replacing_item_sql(tables, final_table, source_sql, items[i], type_id);
    out += fmt::format("DROP TABLE IF EXISTS temp.{};\n", final_table);
  }
  // The last-row table may not have been made, hence IF EXISTS. The edge rows table stays, as it
  // belongs to the caller.
  return out + fmt::format("DROP TABLE IF EXISTS temp.{};\nDROP TABLE IF EXISTS temp.{};\n", tables.edge_map,
                           tables.latest);
}

}  // namespace zarn::runtime::bulk
