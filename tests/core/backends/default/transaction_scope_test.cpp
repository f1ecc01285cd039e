// Transaction and savepoint scopes: kept work on success, rolled back work
// on unwind, and a destructor that survives a rollback SQLite already did.

#include "core/backends/default/transaction_scope.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <stdexcept>

#include "base/sqlite_handle.h"
#include "core/backends/default/connection.h"

namespace zarn::backend {
namespace {

class TransactionScopeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
    db_.reset(raw);
    sqlite::exec_batch(db(), "CREATE TABLE t(x)");
  }
  sqlite3* db() const { return db_.get(); }
  std::int64_t rows() const { return sqlite::query_int(db(), "SELECT count(*) FROM t"); }
  void insert() const { sqlite::exec_batch(db(), "INSERT INTO t VALUES (1)"); }

  sqlite::DbHandle db_;
};

TEST_F(TransactionScopeTest, CommitKeepsTheWorkAndUnwindingRollsItBack) {
  {
    TransactionScope transaction(db());
    insert();
    transaction.commit();
  }
  EXPECT_EQ(rows(), 1);
  EXPECT_THROW(
      {
        TransactionScope transaction(db());
        insert();
        throw std::runtime_error("step failed");
      },
      std::runtime_error);
  EXPECT_EQ(rows(), 1);
  EXPECT_FALSE(in_transaction(db()));
  {
    TransactionScope transaction(db());
    insert();
    sqlite::exec_batch(db(), "ROLLBACK");  // ended behind the scope's back: nothing left to undo
  }
  EXPECT_EQ(rows(), 1);
  {
    TransactionScope transaction(db());
    transaction.hand_over();
  }
  EXPECT_TRUE(in_transaction(db()));
  sqlite::exec_batch(db(), "ROLLBACK");
}

TEST_F(TransactionScopeTest, SavepointReleasesOrRollsBackInsideATransaction) {
  TransactionScope transaction(db());
  {
    SavepointScope savepoint(db(), "keep");
    insert();
    savepoint.release();
  }
  {
    SavepointScope savepoint(db(), "undo\"; DROP TABLE t; --");  // the name is quoted
    insert();
  }
  EXPECT_EQ(rows(), 1);
  {
    SavepointScope savepoint(db(), "gone");
    sqlite::exec_batch(db(), "RELEASE gone");  // a failing rollback in the destructor is ignored
  }
  EXPECT_TRUE(in_transaction(db()));
  transaction.commit();
  EXPECT_EQ(rows(), 1);
}

}  // namespace
}  // namespace zarn::backend
