#include "core/backends/default/fulltext/fulltext_sql.h"

#include <sqlite3.h>

#include "base/sqlite_handle.h"

namespace zarn::backend::fulltext {

void bind_text(sqlite3* db, sqlite3_stmt* stmt, int index, std::string_view text) {
  sqlite::check(db, sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

void bind_int64(sqlite3* db, sqlite3_stmt* stmt, int index, std::int64_t value) {
  sqlite::check(db, sqlite3_bind_int64(stmt, index, value));
}

bool step_row(sqlite3* db, sqlite3_stmt* stmt) {
  const int rc = sqlite3_step(stmt);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  throw sqlite::error(db, rc);
}

void step_done(sqlite3* db, sqlite3_stmt* stmt) {
  if (step_row(db, stmt)) throw internal_error("a full-text write statement yielded a row");
}

}  // namespace zarn::backend::fulltext
