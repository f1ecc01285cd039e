#pragma once
// The two calls most host tests make on a handle, and fixtures over one
// `:memory:` handle that offer them.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "owned_text.h"
#include "table_cells.h"
#include "zarn.h"

namespace zarn_test {

// Every cell of the text's one table, or {"error: <message>"}.
inline std::vector<std::string> query_cells(zarn_db* db, const char* cypher) {
  char* err = nullptr;
  zarn_table* table = nullptr;
  if (zarn_exec_one(db, cypher, &table, &err) != ZARN_OK) return {"error: " + take(err)};
  std::vector<std::string> out = table_cells(table);
  zarn_table_close(table);
  return out;
}

// For a text without a result table: "ok" or the error.
inline std::string run_text(zarn_db* db, const char* cypher) {
  char* err = nullptr;
  return zarn_run(db, cypher, &err) == ZARN_OK ? "ok" : take(err);
}

class MemoryDbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char* err = nullptr;
    ASSERT_EQ(zarn_open(":memory:", &db_, &err), ZARN_OK) << take(err);
  }
  void TearDown() override { zarn_close(db_); }

  std::string run(const char* cypher) { return run_text(db_, cypher); }
  std::vector<std::string> cells(const char* cypher) { return query_cells(db_, cypher); }

  zarn_db* db_ = nullptr;
};

// The same handle with the small-write switch off, so that writes take the
// staged script; reopen() starts over on a new `:memory:` handle.
class StagedWritesDbTest : public MemoryDbTest {
 protected:
  void SetUp() override {
    setenv("ZARN_SMALL_WRITE_FAST_PATH", "0", 1);
    MemoryDbTest::SetUp();
  }
  void TearDown() override {
    MemoryDbTest::TearDown();
    unsetenv("ZARN_SMALL_WRITE_FAST_PATH");
  }
  void reopen() {
    MemoryDbTest::TearDown();
    MemoryDbTest::SetUp();
  }
};

}  // namespace zarn_test
