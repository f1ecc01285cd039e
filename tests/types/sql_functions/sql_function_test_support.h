#pragma once
// A raw in-memory SQLite connection carrying the SQL functions, and a small
// evaluator that shows each result as an SQL literal (NULL, 1, 2.5, 'text',
// X'83') or as "error: <message>".

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <string_view>

#include "types/sql_functions/registration.h"
#include "types/sql_literal.h"
#include "types/sqlite_cell.h"

namespace zarn::types::testing {

struct SqlCase {
  std::string_view expr;
  std::string_view expected;
};

class SqlFunctionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    sqlite3_extended_result_codes(db_, 1);
    register_sql_functions(db_);
    // tagged(tag, text): the blob of one tag byte followed by the text's bytes,
    // to spell runtime and stored blobs in test SQL.
    ASSERT_EQ(sqlite3_create_function_v2(db_, "tagged", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                         &tagged, nullptr, nullptr, nullptr),
              SQLITE_OK);
  }
  void TearDown() override { sqlite3_close_v2(db_); }

  // The first column of the first row of a whole statement.
  std::string query(std::string_view sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
      return "prepare error: " + std::string(sqlite3_errmsg(db_));
    }
    std::string out;
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) {
      out = sql_literal_from_cell(stored_cell_ref(stmt, 0));
    } else if (rc == SQLITE_DONE) {
      out = "no row";
    } else {
      out = "error: " + std::string(sqlite3_errmsg(db_));
      last_error_code_ = sqlite3_extended_errcode(db_);
    }
    sqlite3_finalize(stmt);
    return out;
  }

  std::string eval(std::string_view expr) { return query("SELECT " + std::string(expr)); }

  void expect_cases(std::initializer_list<SqlCase> cases) {
    for (const auto& c : cases) EXPECT_EQ(eval(c.expr), c.expected) << c.expr;
  }

  void exec(const char* sql) { ASSERT_EQ(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db_); }

  sqlite3* db_ = nullptr;
  int last_error_code_ = 0;

 private:
  static void tagged(sqlite3_context* ctx, int, sqlite3_value** argv) {
    std::string bytes(1, static_cast<char>(sqlite3_value_int(argv[0])));
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_blob(argv[1]));
    bytes.append(text != nullptr ? text : "", static_cast<std::size_t>(sqlite3_value_bytes(argv[1])));
    sqlite3_result_blob64(ctx, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
  }
};

}  // namespace zarn::types::testing
