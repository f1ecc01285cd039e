// Transaction and savepoint exports; writes go straight to the connection,
// as the statements of the transaction will.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "base/sqlite_handle.h"
#include "ffi/handles.h"
#include "zarn.h"

namespace {

// Each test starts with an empty one-column table. Since write() and values() use the connection
// the transaction runs on, values() also sees work not yet committed.
class TransactionExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(zarn_open(nullptr, &db_, nullptr), ZARN_OK);
    write("CREATE TABLE notes_main(v TEXT)");
  }
  void TearDown() override { zarn_close(db_); }
  void write(const std::string& sql) { zarn::sqlite::exec_batch(db_->rep->connection(), sql.c_str()); }
  std::string values() {
    // group_concat over no rows is NULL, and a std::string cannot be built from the null pointer
    // that would give; coalesce turns it into "".
    zarn::sqlite::StmtHandle stmt =
        zarn::sqlite::prepare(db_->rep->connection(), "SELECT coalesce(group_concat(v, ','), '') FROM notes_main");
    sqlite3_step(stmt.get());
    return reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0));
  }
  // EXPECT is used because ASSERT returns without a value and so does not compile in a function
  // that returns one. On failure the test gets a null handle.
  zarn_tx* begin() {
    zarn_tx* tx = nullptr;
    EXPECT_EQ(zarn_tx_begin(db_, &tx, nullptr), ZARN_OK);
    return tx;
  }
  // Copies the message and frees it. The caller's pointer is stale afterwards, so another failing
  // call must set it before the next take.
  static std::string take(char* err) {
    std::string out = err == nullptr ? "" : err;
    zarn_string_free(err);
    return out;
  }

  zarn_db* db_ = nullptr;
};

TEST_F(TransactionExportTest, NullAndConsumedHandles) {
  char* err = nullptr;
  EXPECT_EQ(zarn_tx_commit(nullptr, &err), ZARN_EARG);
  EXPECT_EQ(take(err), "null tx");
  EXPECT_EQ(zarn_sp_release(nullptr, &err), ZARN_EARG);
  EXPECT_EQ(take(err), "null savepoint");

  zarn_tx* tx = begin();
  zarn_sp* sp = nullptr;
  ASSERT_EQ(zarn_tx_savepoint(tx, &sp, nullptr), ZARN_OK);
  ASSERT_EQ(zarn_sp_release(sp, nullptr), ZARN_OK);
  // Release consumes the savepoint but leaves the handle valid until zarn_sp_close, so a late call
  // gets ZARN_ESTATE. A null handle is ZARN_EARG instead.
  EXPECT_EQ(zarn_sp_rollback(sp, &err), ZARN_ESTATE);
  EXPECT_EQ(take(err), "savepoint already consumed");
  zarn_sp_close(sp);  // consumed: nothing happens

  ASSERT_EQ(zarn_tx_commit(tx, nullptr), ZARN_OK);
  EXPECT_EQ(zarn_tx_commit(tx, &err), ZARN_ESTATE);
  EXPECT_EQ(take(err), "tx already consumed");
  // The statement itself is fine; the consumed handle alone causes the refusal.
  EXPECT_EQ(zarn_tx_run(tx, "RETURN 1", &err), ZARN_ESTATE);
  EXPECT_EQ(take(err), "tx already consumed");
  zarn_sp* late = nullptr;
  EXPECT_EQ(zarn_tx_savepoint(tx, &late, nullptr), ZARN_ESTATE);
  zarn_tx_close(tx);  // consumed: nothing happens
}

TEST_F(TransactionExportTest, DuplicateNameAndUtf8Checks) {
  zarn_tx* tx = begin();
  zarn_sp* a = nullptr;
  zarn_sp* again = nullptr;
  char* err = nullptr;
  ASSERT_EQ(zarn_tx_savepoint_named(tx, "a", &a, nullptr), ZARN_OK);
  // A name can be used once among the open savepoints. The failed call leaves the out handle null,
  // so there is nothing to close.
  EXPECT_EQ(zarn_tx_savepoint_named(tx, "a", &again, &err), ZARN_EERR);
  EXPECT_EQ(take(err), "savepoint 'a' already exists");
  EXPECT_EQ(again, nullptr);
  // The byte 0xff never occurs in UTF-8, so the name is refused for its encoding.
  EXPECT_EQ(zarn_tx_savepoint_named(tx, "bad\xff", &again, &err), ZARN_EUTF);
  EXPECT_EQ(take(err), "savepoint name not utf-8");
  EXPECT_EQ(zarn_tx_rollback_to(tx, "nope", &err), ZARN_EERR);
  EXPECT_EQ(take(err), "no such savepoint 'nope'");
  zarn_sp_close(a);
  // None of the refused calls ended the transaction: it still commits.
  ASSERT_EQ(zarn_tx_commit(tx, nullptr), ZARN_OK);
}

TEST_F(TransactionExportTest, RollbackToSavepointKeepsEarlierWork) {
  zarn_tx* tx = begin();
  write("INSERT INTO notes_main VALUES ('A')");
  zarn_sp* sp = nullptr;
  ASSERT_EQ(zarn_tx_savepoint_named(tx, "s", &sp, nullptr), ZARN_OK);
  write("INSERT INTO notes_main VALUES ('B')");
  // Undoes only what followed the savepoint: B goes and A, written before it, stays to be
  // committed.
  ASSERT_EQ(zarn_sp_rollback(sp, nullptr), ZARN_OK);
  ASSERT_EQ(zarn_tx_commit(tx, nullptr), ZARN_OK);
  EXPECT_EQ(values(), "A");
}

TEST_F(TransactionExportTest, CommitWithASavepointStillOpenKeepsOnlyEarlierWork) {
  zarn_tx* tx = begin();
  write("INSERT INTO notes_main VALUES ('A')");
  zarn_sp* sp = nullptr;
  ASSERT_EQ(zarn_tx_savepoint(tx, &sp, nullptr), ZARN_OK);
  write("INSERT INTO notes_main VALUES ('B')");
  // The savepoint was neither released nor rolled back, so the commit drops B, the work done under
  // it, and keeps A.
  ASSERT_EQ(zarn_tx_commit(tx, nullptr), ZARN_OK);
  zarn_sp_close(sp);  // its transaction is gone: nothing is executed
  EXPECT_EQ(values(), "A");
}

TEST_F(TransactionExportTest, CloseAndFailedBeginRollBack) {
  zarn_tx* tx = begin();
  write("INSERT INTO notes_main VALUES ('A')");
  zarn_tx* second = nullptr;
  char* err = nullptr;
  // The connection already has a transaction, so a second begin fails. Only the presence of a
  // message is checked, not its wording. The first transaction stays usable, as the savepoint
  // below shows.
  EXPECT_EQ(zarn_tx_begin(db_, &second, &err), ZARN_EERR);
  EXPECT_FALSE(take(err).empty());
  EXPECT_EQ(second, nullptr);
  zarn_sp* sp = nullptr;
  ASSERT_EQ(zarn_tx_savepoint(tx, &sp, nullptr), ZARN_OK);
  write("INSERT INTO notes_main VALUES ('B')");
  // Closing a savepoint that was not consumed rolls back to it, so B is gone while the transaction
  // is still open.
  zarn_sp_close(sp);
  EXPECT_EQ(values(), "A");
  // Closing an open transaction rolls all of it back, including A, which had survived the
  // savepoint.
  zarn_tx_close(tx);
  EXPECT_EQ(values(), "");
}

TEST_F(TransactionExportTest, StatementsReachThePreparationSeam) {
  const char* const kRefused = "UNWIND [1] AS x RETURN percentileCont(DISTINCT x, 0.5)";  // refused while planning
  char* err = nullptr;
  zarn_table* table = nullptr;
  zarn_stream* stream = nullptr;
  EXPECT_EQ(zarn_run(db_, kRefused, &err), ZARN_EERR);
  EXPECT_EQ(take(err), "Invalid query: percentileCont(DISTINCT ...) is not supported");
  EXPECT_EQ(zarn_exec_one(db_, kRefused, &table, &err), ZARN_EERR);
  EXPECT_EQ(take(err), "Invalid query: percentileCont(DISTINCT ...) is not supported");
  // Encoding and null arguments are checked when the stream is started, unlike planning errors,
  // which a stream reports later.
  EXPECT_EQ(zarn_exec_start(db_, "RETURN \xff", &stream, &err), ZARN_EUTF);
  EXPECT_EQ(take(err), "openCypher not utf-8");
  EXPECT_EQ(zarn_exec_start(db_, nullptr, &stream, &err), ZARN_EARG);
  EXPECT_EQ(take(err), "null argument");
  zarn_tx* tx = begin();
  zarn_tx_stream* tx_stream = nullptr;
  // Statements are planned when their turn comes: the refusal arrives with the first table.
  ASSERT_EQ(zarn_tx_exec_start(tx, kRefused, &tx_stream, &err), ZARN_OK);
  int32_t has_table = 0;
  EXPECT_EQ(zarn_stream_tx_next_table(tx_stream, &table, &has_table, &err), ZARN_EERR);
  EXPECT_EQ(take(err), "Invalid query: percentileCont(DISTINCT ...) is not supported");
  zarn_exec_tx_close(tx_stream);
  // A statement that fails to plan does not consume the transaction, so it can still be rolled
  // back after the stream is closed.
  ASSERT_EQ(zarn_tx_rollback(tx, nullptr), ZARN_OK);
}

}  // namespace
