/*
 * Prepares one SQL string, steps it to the end and collects each cell as a tagged string, along
 * with SQLite's error text. run_sql does this and reports a failure to its caller, sql_cells turns
 * one into a test failure, and sql_error keeps only the message. A string should hold one
 * statement, because sqlite3_prepare_v2 compiles just the first.
 */
#pragma once
// Plain SQL on a handle's own connection: how tests read bound sources
// while no Cypher statement reaches them. Cells render as "null", "int:3",
// "real:1.5", "text:x" or "blob:01ab".

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <string>
#include <vector>

namespace zarn_test {

inline std::string sql_cell_text(sqlite3_stmt* stmt, int column) {
  switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_NULL: return "null";
    case SQLITE_INTEGER: return "int:" + std::to_string(sqlite3_column_int64(stmt, column));
    case SQLITE_FLOAT: {
      char buffer[64];
      // Seventeen significant digits tell any two doubles apart.
      std::snprintf(buffer, sizeof buffer, "real:%.17g", sqlite3_column_double(stmt, column));
      return buffer;
    }
    case SQLITE_TEXT: return "text:" + std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, column)));
    default: {
      const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, column));
      std::string out = "blob:";
      char hex[3];
      for (int i = 0; i < sqlite3_column_bytes(stmt, column); ++i) {
        std::snprintf(hex, sizeof hex, "%02x", bytes[i]);
        out += hex;
      }
      return out;
    }
  }
}

struct SqlOutcome {
  std::vector<std::string> cells;  // every cell, row after row
  std::string error;               // SQLite's message, "" on success
};

inline SqlOutcome run_sql(sqlite3* db, const std::string& sql) {
  SqlOutcome out;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    // Copied out at once, as later calls on the connection may replace the message.
    out.error = sqlite3_errmsg(db);
    sqlite3_finalize(stmt);
    return out;
  }
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
    for (int c = 0; c < sqlite3_column_count(stmt); ++c) out.cells.push_back(sql_cell_text(stmt, c));
  // Rows read before a failing step stay in cells next to the error.
  if (rc != SQLITE_DONE) out.error = sqlite3_errmsg(db);
  sqlite3_finalize(stmt);
  return out;
}

inline std::vector<std::string> sql_cells(sqlite3* db, const std::string& sql) {
  SqlOutcome out = run_sql(db, sql);
  // EXPECT does not stop the test, so the cells read so far are returned even after a failure.
  EXPECT_EQ(out.error, "") << sql;
  return out.cells;
}

inline std::string sql_error(sqlite3* db, const std::string& sql) { return run_sql(db, sql).error; }

}  // namespace zarn_test
