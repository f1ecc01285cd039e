// The table probe quotes the name it is given, so a name is only ever a name.
#include "core/backends/default/sql/table_probe.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "base/sqlite_handle.h"

namespace zarn::sql {
namespace {

class TableProbeTest : public ::testing::Test {
 protected:
  // Two tables cover both ways of naming one: t sits in the main schema, and the temp table's name
  // holds a double quote, written doubled in the SQL.
  void SetUp() override {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
    db_.reset(raw);
    sqlite::exec_batch(db_.get(), R"(CREATE TABLE t (x); CREATE TEMP TABLE "we""ird" (y);)");
  }
  sqlite::DbHandle db_;
};

TEST_F(TableProbeTest, ReadableTablesAndMissingOnes) {
  EXPECT_TRUE(probe_table_exists(db_.get(), std::nullopt, "t").readable());
  EXPECT_TRUE(probe_table_exists(db_.get(), "temp", "we\"ird").readable());
  // The schema argument restricts the lookup: t exists only in main, so asking for it in temp must
  // fail.
  EXPECT_FALSE(probe_table_exists(db_.get(), "temp", "t").readable());
  const TableProbe missing = probe_table_exists(db_.get(), std::nullopt, "nope");
  EXPECT_EQ(missing.code, SQLITE_ERROR);
  EXPECT_EQ(missing.message, "no such table: nope");
}

TEST_F(TableProbeTest, NameCannotChangeTheStatement) {
  // Quoted, the whole string is one unknown table name; pasted bare, it would read t and then drop
  // it, which the second probe of t would reveal.
  const TableProbe probe = probe_table_exists(db_.get(), std::nullopt, "t LIMIT 0; DROP TABLE t; --");
  EXPECT_FALSE(probe.readable());
  EXPECT_TRUE(probe_table_exists(db_.get(), std::nullopt, "t").readable());
}

}  // namespace
}  // namespace zarn::sql
