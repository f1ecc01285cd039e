#pragma once
// Statements kept prepared on a connection for engine code that holds only
// the connection: a write that runs once per host call prepares its handful
// of fixed statements once per handle instead of once per call.
//
// The handle's connection gets a pool when its statement cache is attached
// (core/prepared_statements.h), which ends it before the connection closes.
// On a connection without a pool a statement is prepared for its one use.
// Kept statements are prepared with SQLite's own re-preparation after schema
// changes; they are for fixed texts whose result columns do not depend on
// the schema. A parameter compared with an indexed column is written as
// +?N: SQLite prepares a statement again whenever a value its planner may
// read from the statistics is bound anew, which would undo the keeping.
// One thread at a time, like the connection's handle.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/sqlite_handle.h"

struct sqlite3;
struct sqlite3_stmt;

namespace zarn::sqlite {

// Gives the connection a pool; a second call keeps the first.
void keep_statements(sqlite3* db);
// Finalises the pool's statements and removes it; statements lent out are
// finalised when they come back.
void end_kept_statements(sqlite3* db) noexcept;

// A statement text hashed once, for a text run on every call (a fixed text
// in a function-local static, or one built once per plan): the pool then
// finds its statements without reading the text again.
class KeptSql {
 public:
  explicit KeptSql(std::string text);

  const std::string& text() const noexcept { return text_; }
  std::size_t hash() const noexcept { return hash_; }

 private:
  std::string text_;
  std::size_t hash_;
};

// One statement of the pool, or prepared for this use; reset, its bindings
// cleared, and handed back at the end of the scope. Throws EngineError
// (Sqlite) when it does not prepare.
class KeptStatement {
 public:
  KeptStatement(sqlite3* db, std::string_view sql);
  KeptStatement(sqlite3* db, const KeptSql& sql);
  ~KeptStatement();
  KeptStatement(const KeptStatement&) = delete;
  KeptStatement& operator=(const KeptStatement&) = delete;

  sqlite3_stmt* get() const noexcept { return stmt_.get(); }

 private:
  void take(std::string_view sql, std::size_t hash);

  sqlite3* db_;
  // The pool's statements of this text, where the statement goes back while
  // the pool still has the generation it had when the statement was taken.
  std::vector<StmtHandle>* slot_ = nullptr;
  std::uint64_t generation_ = 0;
  StmtHandle stmt_;
};

// query_int (base/sqlite_handle.h) on a kept statement: for the fixed
// probes a write makes on every call.
std::int64_t kept_query_int(sqlite3* db, std::string_view sql);

}  // namespace zarn::sqlite
