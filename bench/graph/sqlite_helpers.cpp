/*
 * Opens SQLite connections, runs SQL on them and looks up ids. The connection from open_sql is
 * what the other functions work on, and failed prepares and execs pass through check_sqlite to
 * become exceptions. The two lookups each prepare a statement, step it and finalize it before
 * returning.
 */
#include "sqlite_helpers.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <stdexcept>

namespace zarn_bench {

void check_sqlite(sqlite3* db, int rc, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
    throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}

sqlite3_stmt* prepare_sql(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* stmt = nullptr;
  check_sqlite(db, sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr), sql.c_str());
  return stmt;
}

void exec_sql(sqlite3* db, const char* sql) {
  check_sqlite(db, sqlite3_exec(db, sql, nullptr, nullptr, nullptr), sql);
}

sqlite3* open_sql(const std::string& path) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  if (rc != SQLITE_OK) {
    // The message belongs to the handle, so it is copied before the close. SQLite leaves the
    // handle null only when it could not allocate one.
    const std::string message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    throw std::runtime_error("opening " + path + ": " + message);
  }
  exec_sql(db, "PRAGMA foreign_keys = ON");
  return db;
}

std::int64_t dictionary_id(sqlite3* db, const char* table, const char* column, const char* name) {
  // SQL cannot bind identifiers, so table and column are spliced into the text and only the name
  // is bound.
  sqlite3_stmt* stmt = prepare_sql(db, fmt::format("SELECT id FROM {} WHERE {} = ?1", table, column));
  sqlite3_bind_text(stmt, 1, name, -1, SQLITE_STATIC);
  const std::int64_t id = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : -1;
  sqlite3_finalize(stmt);
  return id;
}

std::string label_groups(sqlite3* db, std::int64_t label) {
  sqlite3_stmt* stmt = prepare_sql(db, "SELECT group_id FROM label_group_member WHERE type_id = ?1 ORDER BY group_id");
  sqlite3_bind_int64(stmt, 1, label);
  std::string ids;
  while (sqlite3_step(stmt) == SQLITE_ROW) ids += (ids.empty() ? "" : ", ") + std::to_string(sqlite3_column_int64(stmt, 0));
  sqlite3_finalize(stmt);
  // A label without groups yields NULL, because IN (NULL) is true for no row.
  return ids.empty() ? "NULL" : ids;
}

}  // namespace zarn_bench
