#pragma once
// The SQL every writer of a binds table shares: its DDL, the column list of
// its INSERTs, and the typed NULL of a column no builder fills.

#include <string>
#include <string_view>

#include "core/backends/default/staged/binds_schema.h"

namespace zarn::staged {

// "INTEGER", "REAL", "TEXT", "BLOB" or "NUMERIC".
std::string_view binds_column_type_sql(BindsColumnType type);

// "DROP TABLE IF EXISTS {t};\nCREATE TEMP TABLE {t}(\n  "__rn" INTEGER PRIMARY
// KEY,\n  {column} {type}...\n) WITHOUT ROWID;\n" with every name requoted.
std::string create_binds_table_sql(std::string_view table, const BindsSchema& schema);

// "__rn" and every schema column, requoted, joined by ", ".
std::string binds_insert_columns_sql(const BindsSchema& schema);

// "CAST(NULL AS {type})".
std::string typed_null_sql(BindsColumnType type);

}  // namespace zarn::staged
