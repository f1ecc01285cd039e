/*
 * Ties SQLite handles to scopes and turns failing result codes into thrown EngineErrors. The
 * helpers that work on a connection read its message at the moment of failure, before any other
 * call on it can replace that message.
 */
#include "base/sqlite_handle.h"

#include <sqlite3.h>

#include <string>

namespace zarn::sqlite {

void CloseDb::operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }
void FinalizeStmt::operator()(sqlite3_stmt* stmt) const noexcept { sqlite3_finalize(stmt); }

EngineError error(sqlite3* db, int rc) {
  const char* message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  return sqlite_error(rc, message != nullptr ? message : sqlite3_errstr(rc));
}

void check(sqlite3* db, int rc) {
  if (rc != SQLITE_OK) throw error(db, rc);
}

StmtHandle prepare(sqlite3* db, std::string_view sql) {
  sqlite3_stmt* raw = nullptr;
  const int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
  // Owned before the check, so both exits release it; after a failed prepare raw is null and the
  // deleter does not run.
  StmtHandle stmt(raw);
  if (rc != SQLITE_OK) throw error(db, rc);
  return stmt;
}

void exec_batch(sqlite3* db, const char* sql) {
  char* message = nullptr;
  const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return;
  // Copied first, because the buffer belongs to SQLite and is freed on the next line.
  std::string text = message != nullptr ? message : sqlite3_errstr(rc);
  sqlite3_free(message);
  throw sqlite_error(rc, std::move(text));
}

std::string_view column_text(sqlite3_stmt* stmt, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
  if (text == nullptr) return {};
  // Asked for after the text, since fetching the text may convert the value and change its byte
  // count.
  return {text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, column))};
}

std::int64_t query_int(sqlite3* db, std::string_view sql) {
  StmtHandle stmt = prepare(db, sql);
  const int rc = sqlite3_step(stmt.get());
  if (rc == SQLITE_ROW) return sqlite3_column_int64(stmt.get(), 0);
  if (rc == SQLITE_DONE) return 0;
  throw error(db, rc);
}

}  // namespace zarn::sqlite
