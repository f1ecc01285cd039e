#include "core/prepared_statements.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include "base/sqlite_handle.h"

namespace zarn {
namespace {

class PreparedStatementsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
    conn_.reset(raw);
    sqlite::exec_batch(db(), "CREATE TABLE t(a); INSERT INTO t VALUES (1), (2);");
    cache_ = PreparedStatements::attach(db());
  }
  void TearDown() override { cache_.reset(); }

  sqlite3* db() const { return conn_.get(); }

  sqlite::DbHandle conn_;
  std::shared_ptr<PreparedStatements> cache_;
};

TEST_F(PreparedStatementsTest, ALeaseEndsResetAndTheTextRunsItsKeptStatementAgain) {
  const char* text = "SELECT a FROM t ORDER BY a";
  sqlite3_stmt* first = nullptr;
  {
    LeasedStatement lease = cache_->acquire(text);
    first = lease.get();
    ASSERT_EQ(sqlite3_step(first), SQLITE_ROW);  // left mid-way
  }
  EXPECT_EQ(cache_->size(), 1u);
  LeasedStatement again = cache_->acquire(text);
  EXPECT_EQ(again.get(), first);
  ASSERT_EQ(sqlite3_step(again.get()), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int64(again.get(), 0), 1);  // from the first row again
  // A second reader of the text meanwhile gets a statement of its own.
  LeasedStatement other = cache_->acquire(text);
  EXPECT_NE(other.get(), first);
}

// A kept `SELECT *` would still report the columns it was prepared with
// until it steps; every schema change drops what was kept, and a statement
// out on loan across one is not kept.
TEST_F(PreparedStatementsTest, SchemaChangesDropKeptAndLentStatements) {
  struct Case {
    const char* change;
    int columns;
  };
  const Case cases[] = {
      {"ALTER TABLE t ADD COLUMN b", 2},
      {"CREATE INDEX t_a ON t(a)", 2},
      {"DROP TABLE t; CREATE TABLE t(a, b, c)", 3},
      {"CREATE TEMP TABLE t(x, y, z, w)", 4},  // the temporary table now hides main.t
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    cache_->acquire("SELECT * FROM t").reset();
    LeasedStatement lent = cache_->acquire("SELECT * FROM t");
    cache_->acquire("SELECT * FROM t").reset();
    sqlite::exec_batch(db(), c.change);
    lent.reset();
    EXPECT_EQ(cache_->size(), 0u);
    LeasedStatement fresh = cache_->acquire("SELECT * FROM t");
    EXPECT_EQ(sqlite3_column_count(fresh.get()), c.columns);
  }
}

TEST_F(PreparedStatementsTest, KeepsABoundedNumberOfShortTexts) {
  for (std::size_t i = 0; i <= PreparedStatements::kCapacity; ++i)
    cache_->acquire("SELECT " + std::to_string(i)).reset();
  EXPECT_EQ(cache_->size(), PreparedStatements::kCapacity);
  const std::string long_text = "SELECT '" + std::string(PreparedStatements::kMaxKeptSqlBytes, 'x') + "'";
  cache_->acquire(long_text).reset();
  EXPECT_EQ(cache_->size(), PreparedStatements::kCapacity);
  EXPECT_THROW(cache_->acquire("SELECT FROM"), EngineError);
}

// Past the capacity the least recently used text goes; every other text,
// given back through a lease that was moved, still finds its own statement.
TEST_F(PreparedStatementsTest, DropsTheLeastRecentlyUsedTextOnly) {
  const auto text = [](std::size_t i) { return "SELECT " + std::to_string(i) + " FROM t"; };
  std::vector<sqlite3_stmt*> kept;
  for (std::size_t i = 0; i <= PreparedStatements::kCapacity; ++i) {
    LeasedStatement lease = cache_->acquire(text(i));
    kept.push_back(lease.get());
    LeasedStatement moved;
    moved = std::move(lease);
  }
  EXPECT_EQ(cache_->size(), PreparedStatements::kCapacity);
  for (std::size_t i = PreparedStatements::kCapacity; i >= 1; --i) {
    LeasedStatement again = cache_->acquire(text(i));
    EXPECT_EQ(again.get(), kept[i]) << text(i);
  }
  LeasedStatement dropped = cache_->acquire(text(0));
  ASSERT_EQ(sqlite3_step(dropped.get()), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int64(dropped.get(), 0), 0);
}

// The fixed texts every call runs: each use steps a statement from its
// start, a failure leaves it ready for the next use, a schema change between
// uses changes nothing, and more texts than are kept still run.
TEST_F(PreparedStatementsTest, FixedTextsRunAgainOnTheirKeptStatements) {
  for (int round = 0; round < 3; ++round) {
    cache_->run("BEGIN");
    EXPECT_EQ(cache_->query_int("SELECT count(*) FROM t"), 2 + round);
    sqlite::exec_batch(db(), "INSERT INTO t VALUES (3)");
    cache_->run("COMMIT");
    EXPECT_THROW(cache_->run("COMMIT"), EngineError);  // no transaction is open
    EXPECT_EQ(sqlite3_get_autocommit(db()), 1);
    sqlite::exec_batch(db(), ("CREATE TABLE u" + std::to_string(round) + "(x)").c_str());
  }
  EXPECT_EQ(cache_->query_int("PRAGMA user_version"), 0);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(cache_->query_int("SELECT " + std::to_string(i)), i);
  EXPECT_THROW(cache_->query_int("SELECT 1 WHERE 0"), EngineError);
  EXPECT_EQ(cache_->size(), 0u);  // none of them is among the lent texts
}

TEST_F(PreparedStatementsTest, ALeaseOutlivingItsCacheFinalisesItsStatement) {
  LeasedStatement lease = cache_->acquire("SELECT a FROM t");
  cache_.reset();
  ASSERT_EQ(sqlite3_step(lease.get()), SQLITE_ROW);
  lease.reset();
  EXPECT_EQ(sqlite3_next_stmt(db(), nullptr), nullptr);
}

}  // namespace
}  // namespace zarn
