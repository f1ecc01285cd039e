#pragma once
// The migration steps that rebuild the full-text and vector index catalogs.
// SQLite cannot change a column constraint in place, so each rebuild renames
// the tables aside, recreates them, copies every row and drops the old ones.
// Both run inside the migration's transaction, which rolls back on failure.

#include <string_view>

struct sqlite3;

namespace zarn::backend {

// True when `table` exists and its stored CREATE statement does not contain
// 'RELATIONSHIP' (with the quotes); false for a missing table.
bool table_lacks_relationship_kind(sqlite3* db, std::string_view table);

// The step to version 8: when any of the five catalog tables exists without
// relationship kinds, rebuilds all five so that entity_kind accepts 'NODE'
// and 'RELATIONSHIP' (index_name of the catalogs a nullable primary key).
// Otherwise does nothing.
void rebuild_index_catalogs_relaxed(sqlite3* db);

// The step to version 9: the two catalogs get index_name TEXT NOT NULL
// PRIMARY KEY (the vector dirty and row-cache tables are rebuilt with them).
// A NULL index name refuses the step through the SQL-layer carrier:
// "cannot migrate <catalog>: index_name contains NULL values".
void rebuild_index_catalogs_not_null_pk(sqlite3* db);

}  // namespace zarn::backend
