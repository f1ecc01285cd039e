/*
 * Asks SQLite itself whether a name resolves, by compiling and starting a query that can return no
 * row.
 */
#include "core/backends/default/sql/table_probe.h"

#include <sqlite3.h>

#include "base/sqlite_handle.h"
#include "core/backends/default/sql/quote.h"

namespace zarn::sql {

TableProbe probe_table_exists(sqlite3* db, std::optional<std::string_view> schema,
                              std::string_view table) {
  std::string target = quote_ident(table);
  if (schema) target = quote_ident(*schema) + "." + target;
  const std::string query = "SELECT 1 FROM " + target + " LIMIT 0";
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v2(db, query.c_str(), static_cast<int>(query.size()), &raw, nullptr);
  const sqlite::StmtHandle stmt(raw);
  // Runs only after a successful prepare, so a failed prepare keeps its own code.
  if (rc == SQLITE_OK) rc = sqlite3_step(stmt.get());
  if (rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW) return {};
  // The message is copied into the result while the statement still exists.
  return {rc, sqlite3_errmsg(db)};
}

}  // namespace zarn::sql
