/*
 * Makes the DDL, column list and NULL texts for binds tables from a schema, so that they agree on
 * names, types and column order.
 */
#include "core/backends/default/staged/stage3/binds_table_sql.h"

#include "core/backends/default/sql/quote.h"

namespace zarn::staged {

std::string_view binds_column_type_sql(BindsColumnType type) {
  switch (type) {
    case BindsColumnType::Integer: return "INTEGER";
    case BindsColumnType::Real: return "REAL";
    case BindsColumnType::Text: return "TEXT";
    case BindsColumnType::Blob: return "BLOB";
    case BindsColumnType::Numeric: return "NUMERIC";
  }
  // Reached only by a value outside the named cases.
  return "BLOB";
}

std::string create_binds_table_sql(std::string_view table, const BindsSchema& schema) {
  const std::string name = sql::requote_ident(table);
  // In a WITHOUT ROWID table SQLite does not assign an integer key itself, so every INSERT must
  // supply a unique, non-null __rn.
  std::string columns = sql::requote_ident("__rn") + " INTEGER PRIMARY KEY";
  for (const BindsColumn& column : schema.columns) {
    columns += ",\n  " + sql::requote_ident(column.name) + " " + std::string(binds_column_type_sql(column.sql_type));
  }
  return "DROP TABLE IF EXISTS " + name + ";\nCREATE TEMP TABLE " + name + "(\n  " + columns +
         "\n) WITHOUT ROWID;\n";
}

// Since __rn comes first, a SELECT feeding this list must give the row number before the schema's
// columns.
std::string binds_insert_columns_sql(const BindsSchema& schema) {
  std::string columns = sql::requote_ident("__rn");
  for (const BindsColumn& column : schema.columns) columns += ", " + sql::requote_ident(column.name);
  return columns;
}

std::string typed_null_sql(BindsColumnType type) {
  return "CAST(NULL AS " + std::string(binds_column_type_sql(type)) + ")";
}

}  // namespace zarn::staged
