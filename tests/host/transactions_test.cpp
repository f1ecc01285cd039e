// Transactions, savepoints and statement entry points as a host sees them.

#include <gtest/gtest.h>

#include <string>

#include "owned_text.h"
#include "table_cells.h"
#include "zarn.h"

namespace {

using zarn_test::take;

class HostTransactionTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(zarn_open(":memory:", &db_, nullptr), ZARN_OK); }
  void TearDown() override { zarn_close(db_); }
  zarn_db* db_ = nullptr;
};

TEST_F(HostTransactionTest, ConsumedHandlesReportState) {
  char* err = nullptr;
  EXPECT_EQ(zarn_tx_commit(nullptr, &err), ZARN_EARG);
  EXPECT_EQ(take(err), "Usage error: null tx");
  EXPECT_EQ(zarn_tx_begin(db_, nullptr, &err), ZARN_EARG);
  EXPECT_EQ(take(err), "Usage error: null argument");

  zarn_tx* tx = nullptr;
  ASSERT_EQ(zarn_tx_begin(db_, &tx, nullptr), ZARN_OK);
  zarn_sp* a = nullptr;
  zarn_sp* dup = nullptr;
  ASSERT_EQ(zarn_tx_savepoint_named(tx, "a", &a, nullptr), ZARN_OK);
  EXPECT_EQ(zarn_tx_savepoint_named(tx, "a", &dup, &err), ZARN_EERR);
  EXPECT_EQ(take(err), "Usage error: savepoint 'a' already exists");
  ASSERT_EQ(zarn_sp_release(a, nullptr), ZARN_OK);
  ASSERT_EQ(zarn_tx_rollback(tx, nullptr), ZARN_OK);
  EXPECT_EQ(zarn_tx_rollback(tx, &err), ZARN_ESTATE);
  EXPECT_EQ(take(err), "Usage error: tx already consumed");

  ASSERT_EQ(zarn_tx_begin(db_, &tx, nullptr), ZARN_OK);  // the database is free again
  zarn_tx_close(tx);
}

TEST_F(HostTransactionTest, CypherReachesThePreparationSeam) {
  char* err = nullptr;
  zarn_table* table = nullptr;
  const zarn_exec_options limit{1, 2, nullptr};
  EXPECT_EQ(zarn_run_with_options(db_, "UNWIND [1] AS x RETURN count(x)", &limit, &err), ZARN_OK);
  EXPECT_EQ(take(err), "");
  EXPECT_EQ(zarn_exec_one(db_, "RETURN 1", nullptr, &err), ZARN_EARG);
  EXPECT_EQ(take(err), "Usage error: null argument");
  EXPECT_EQ(zarn_exec_one(db_, "RETURN \xc3", &table, &err), ZARN_EUTF);
  EXPECT_EQ(take(err), "Usage error: openCypher not utf-8");
  int32_t has = 0;
  EXPECT_EQ(zarn_stream_next_table(nullptr, &table, &has, &err), ZARN_EARG);
  EXPECT_EQ(take(err), "Usage error: null argument");
  zarn_exec_close(nullptr);
  zarn_exec_tx_close(nullptr);
  zarn_tx_close(nullptr);
  zarn_sp_close(nullptr);
}

// A statement that fails after some of its steps wrote leaves none of its
// writes in the host's transaction; the statements before it stay.
TEST_F(HostTransactionTest, FailedStatementLeavesNoneOfItsWrites) {
  zarn_tx* tx = nullptr;
  ASSERT_EQ(zarn_tx_begin(db_, &tx, nullptr), ZARN_OK);
  ASSERT_EQ(zarn_tx_run(tx, "CREATE (:A)", nullptr), ZARN_OK);
  char* err = nullptr;
  const int32_t rc = zarn_tx_run(tx, "UNWIND [1, [1]] AS x CREATE (:B) RETURN toInteger(x) AS y", &err);
  EXPECT_NE(rc, ZARN_OK);
  EXPECT_FALSE(take(err).empty()) << rc;
  ASSERT_EQ(zarn_tx_commit(tx, nullptr), ZARN_OK);

  zarn_table* table = nullptr;
  ASSERT_EQ(zarn_exec_one(db_, "MATCH (n) RETURN labels(n) AS l", &table, &err), ZARN_OK) << take(err);
  EXPECT_EQ(zarn_test::table_cells(table), std::vector<std::string>{"json:[\"A\"]"});
  zarn_table_close(table);
}

}  // namespace
