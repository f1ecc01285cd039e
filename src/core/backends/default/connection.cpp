#include "core/backends/default/connection.h"

#include <sqlite3.h>

#include "base/sqlite_handle.h"

namespace zarn::backend {

sqlite::DbHandle open_connection(const char* path, int flags) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path, &raw, flags, nullptr);
  sqlite::DbHandle conn(raw);
  if (rc != SQLITE_OK) throw sqlite::error(raw, rc);
  sqlite3_extended_result_codes(raw, 1);
  return conn;
}

// The page cache is 64 MiB (a negative size counts KiB): with SQLite's 2 MB
// default a bulk load keeps evicting the pages of the indexes it updates.
// Pages are allocated only as they are read.
void apply_connection_pragmas(sqlite3* db) {
  sqlite::check(db, sqlite3_busy_timeout(db, static_cast<int>(kBusyTimeout.count())));
  sqlite::exec_batch(db,
                     "PRAGMA foreign_keys = ON;"
                     "PRAGMA recursive_triggers = ON;"
                     "PRAGMA temp_store = MEMORY;"
                     "PRAGMA case_sensitive_like = ON;"
                     "PRAGMA cache_size = -65536;");
}

std::int32_t read_user_version(sqlite3* db) {
  return static_cast<std::int32_t>(sqlite::query_int(db, "PRAGMA user_version"));
}

bool in_transaction(sqlite3* db) { return sqlite3_get_autocommit(db) == 0; }

}  // namespace zarn::backend
