/*
 * Gives the catalog tests a database, short helpers for SQL, and a log of executed statements.
 * SetUp hooks SQLite's trace callback to the fixture, and each statement that starts is appended
 * to the log, which tests search by prefix or clear between steps.
 */
#pragma once
// A fresh in-memory database with a recorder of the SQL statements its
// connection runs.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "base/sqlite_handle.h"
#include "core/database.h"

namespace zarn::backend::catalog {

class CatalogFixture : public ::testing::Test {
 protected:
  void SetUp() override { sqlite3_trace_v2(db_.connection(), SQLITE_TRACE_STMT, &CatalogFixture::trace, this); }
  // Tracing stops before destruction, as the log is destroyed ahead of the database.
  void TearDown() override { sqlite3_trace_v2(db_.connection(), 0, nullptr, nullptr); }

  sqlite3* conn() { return db_.connection(); }
  CatalogCache& cache() { return db_.catalog(); }
  void exec(const std::string& sql) { sqlite::exec_batch(conn(), sql.c_str()); }
  std::int64_t count(const std::string& sql) { return sqlite::query_int(conn(), sql); }

  // Statements run since the last call whose text starts with prefix.
  std::vector<std::string> statements_starting(std::string_view prefix) const {
    std::vector<std::string> out;
    // Searching backwards from position 0 can match only at the start.
    for (const auto& s : statements_)
      if (s.rfind(prefix, 0) == 0) out.push_back(s);
    return out;
  }
  void forget_statements() { statements_.clear(); }

  template <class Fn>
  static std::string failure_of(Fn&& fn) {
    try {
      fn();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "no failure";
  }

  Database db_ = Database::open_in_memory();

 private:
  static int trace(unsigned, void* self, void*, void* sql) {
    // SQLite passes the unexpanded text, so bound values show as question marks.
    static_cast<CatalogFixture*>(self)->statements_.emplace_back(static_cast<const char*>(sql));
    return 0;
  }
  std::vector<std::string> statements_;
};

}  // namespace zarn::backend::catalog
