/*
 * Builds the SQL that fills a missing property in bulk: joined rows are ranked per entity by bind
 * row, the first non-NULL value goes into the final table, and that table then feeds the property
 * table.
 */
#include "core/backends/default/runtime/bulk/bulk_keep_existing_sql.h"

#include <fmt/format.h>

namespace zarn::runtime::bulk {

std::string keep_existing_values_sql(std::string_view entity, const std::string& final_table,
                                     const std::string& rows_table, const std::string& source_sql,
                                     const std::string& value_sql, std::int64_t key_id) {
  // The NULL filter runs before the ranking, so values NULL, 5, 7 for one node leave 5 at rank 1.
  // INDEXED BY makes SQLite fail the statement if that index cannot be used.
  return fmt::format(
      "CREATE TEMP TABLE {0}({5}_id INTEGER PRIMARY KEY, value) WITHOUT ROWID;\n"
      "INSERT INTO {0}({5}_id, value)\n"
      "SELECT {5}_id, value FROM (\n"
      "  SELECT r.{5}_id AS {5}_id, {1} AS value,\n"
      "    ROW_NUMBER() OVER (PARTITION BY r.{5}_id ORDER BY r.__bind_rowid) AS __rank\n"
      "  FROM {2} AS r\n"
      "  JOIN {3} AS b ON b.rowid = r.__bind_rowid\n"
      "  LEFT JOIN {5}_property AS existing INDEXED BY sqlite_autoindex_{5}_property_1\n"
      "    ON existing.{5}_id = r.{5}_id AND existing.key_id = {4}\n"
      "  WHERE existing.{5}_id IS NULL AND {1} IS NOT NULL\n"
      ")\n"
      "WHERE __rank = 1;\n"
      "INSERT INTO {5}_property({5}_id, key_id, value)\n"
      "SELECT {5}_id, {4}, value FROM {0} WHERE 1;\n",
      final_table, value_sql, rows_table, source_sql, key_id, entity);
}

}  // namespace zarn::runtime::bulk
