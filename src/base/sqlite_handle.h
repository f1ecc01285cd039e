#pragma once
// RAII owners for SQLite handles and the small checked helpers around them.

#include <cstdint>
#include <memory>
#include <string_view>

#include "base/engine_error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace zarn::sqlite {

struct CloseDb {
  void operator()(sqlite3* db) const noexcept;  // sqlite3_close_v2
};
struct FinalizeStmt {
  void operator()(sqlite3_stmt* stmt) const noexcept;  // sqlite3_finalize
};
using DbHandle = std::unique_ptr<sqlite3, CloseDb>;
using StmtHandle = std::unique_ptr<sqlite3_stmt, FinalizeStmt>;

// The connection's last error: a Sqlite-kind EngineError with SQLite's message.
EngineError error(sqlite3* db, int rc);

// Throws a Sqlite-kind EngineError unless rc is SQLITE_OK.
void check(sqlite3* db, int rc);

// Prepares one statement; throws EngineError (Sqlite) on failure.
StmtHandle prepare(sqlite3* db, std::string_view sql);

// Runs a batch of statements (sqlite3_exec); throws EngineError (Sqlite) on failure.
void exec_batch(sqlite3* db, const char* sql);

// The text of a result column (empty for NULL); valid until the statement
// steps again or is reset.
std::string_view column_text(sqlite3_stmt* stmt, int column);

// Runs a query yielding one integer in its first row (0 when there is no row).
std::int64_t query_int(sqlite3* db, std::string_view sql);

}  // namespace zarn::sqlite
