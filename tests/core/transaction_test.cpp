// Host transactions and savepoints on the handle layer.

#include "core/transaction.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "base/engine_error.h"
#include "base/sqlite_handle.h"
#include "core/database.h"

namespace zarn {
namespace {

// Each test gets its own fixture object and with it a new in-memory database. The helpers run SQL
// on the same connection that the Transaction objects use, so a statement sent through exec takes
// part in whatever transaction or savepoint is open at that moment.
class TransactionTest : public ::testing::Test {
 protected:
  void SetUp() override { exec("CREATE TABLE notes_main(v TEXT)"); }
  void exec(const std::string& sql) { sqlite::exec_batch(db_.connection(), sql.c_str()); }
  std::int64_t count(const std::string& sql) { return sqlite::query_int(db_.connection(), sql); }
  std::int64_t rows() { return count("SELECT count(*) FROM notes_main"); }
  // group_concat over no rows yields NULL, which comes back as "", so an empty table and a table
  // holding one empty string look alike here. The returned string is built before stmt is
  // finalized, which matters because SQLite owns the text.
  std::string values() {
    sqlite::StmtHandle stmt = sqlite::prepare(db_.connection(), "SELECT group_concat(v, ',') FROM notes_main");
    sqlite3_step(stmt.get());
    const auto* text = sqlite3_column_text(stmt.get(), 0);
    return text == nullptr ? "" : reinterpret_cast<const char*>(text);
  }
  // Turns the outcome of fn into a string to compare: the exception's message, or the marker "no
  // failure" when nothing was thrown.
  template <class Fn>
  std::string failure_of(Fn&& fn) {
    try {
      fn();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "no failure";
  }

  Database db_ = Database::open_in_memory();
};

TEST_F(TransactionTest, SavepointRolledBackBeforeCommitKeepsEarlierWork) {
  // Rolled back explicitly, and left open at commit: both keep only A.
  for (const bool explicit_rollback : {true, false}) {
    // The first pass commits its A, so without this the second pass would read "A,A".
    exec("DELETE FROM notes_main");
    auto tx = Transaction::begin(db_);
    exec("INSERT INTO notes_main VALUES ('A')");
    auto sp = tx->savepoint("s1");
    exec("INSERT INTO notes_main VALUES ('B')");
    if (explicit_rollback) tx->rollback_to("s1");
    tx->commit();
    EXPECT_EQ(values(), "A") << explicit_rollback;
  }
}

TEST_F(TransactionTest, ClockLivesForTheTransactionOnly) {
  auto tx = Transaction::begin(db_);
  // The bound lies in September 2020 when counted in milliseconds; a clock counted in seconds
  // would be about a thousand times too small to pass.
  EXPECT_EQ(count("SELECT count(*) FROM temp.__zarn_tx_clock WHERE epoch_millis > 1600000000000"), 1);
  tx->commit();
  EXPECT_EQ(count("SELECT count(*) FROM sqlite_temp_master WHERE name = '__zarn_tx_clock'"), 0);
}

TEST_F(TransactionTest, DestroyingAnOpenTransactionRollsBack) {
  {
    // No commit or rollback is called, so it is the destructor at the closing brace that has to
    // undo the insert and remove the clock table.
    auto tx = Transaction::begin(db_);
    exec("INSERT INTO notes_main VALUES ('gone')");
  }
  EXPECT_EQ(rows(), 0);
  EXPECT_EQ(count("SELECT count(*) FROM sqlite_temp_master WHERE name = '__zarn_tx_clock'"), 0);
  auto again = Transaction::begin(db_);  // the connection is free again
  again->rollback();
}

TEST_F(TransactionTest, SecondBeginFailsAndLeavesTheFirstAlone) {
  auto tx = Transaction::begin(db_);
  exec("INSERT INTO notes_main VALUES ('A')");
  // The failed begin must not end the transaction already open on the connection, or the commit
  // below could not keep A.
  EXPECT_NE(failure_of([&] { Transaction::begin(db_); }), "no failure");
  tx->commit();
  EXPECT_EQ(values(), "A");
}

TEST_F(TransactionTest, AutomaticNamesCountOnAfterRollbackTo) {
  auto tx = Transaction::begin(db_);
  auto sp0 = tx->savepoint();
  auto sp1 = tx->savepoint();
  EXPECT_EQ(sp0->name(), "sp0");
  EXPECT_EQ(sp1->name(), "sp1");
  // Rolling back to sp0 does not wind the counter back: the next automatic name is sp2, although
  // sp1 was also undone. An object still holding an old name therefore cannot act on a newer
  // savepoint by mistake.
  tx->rollback_to("sp0");
  EXPECT_EQ(tx->savepoint()->name(), "sp2");
  // sp0 and sp1 no longer exist: ending them through their objects fails.
  EXPECT_NE(failure_of([&] { sp1->release(); }), "no failure");
}

TEST_F(TransactionTest, NamedSavepointsCompareAsSqliteDoes) {
  auto tx = Transaction::begin(db_);
  auto a = tx->savepoint("a");
  EXPECT_EQ(failure_of([&] { tx->savepoint("a"); }), "Usage error: savepoint 'a' already exists");
  // SQLite ignores ASCII case in savepoint names, so "A" collides with the open "a". The message
  // repeats the spelling of the caller.
  EXPECT_EQ(failure_of([&] { tx->savepoint("A"); }), "Usage error: savepoint 'A' already exists");
  a->release();
  a->release();  // a second release does nothing
  // Releasing the savepoint freed its name, so it can be taken again.
  EXPECT_NO_THROW(tx->savepoint("a")->release());
  EXPECT_EQ(failure_of([&] { tx->rollback_to("zz"); }), "Usage error: no such savepoint 'zz'");
  tx->commit();
}

TEST_F(TransactionTest, SavepointNamesAreQuotedNotPasted) {
  auto tx = Transaction::begin(db_);
  exec("INSERT INTO notes_main VALUES ('A')");
  // Pasted in without quotes, this name would end the SAVEPOINT statement at its first semicolon
  // and run the DROP. The second name below holds both kinds of quote, so it tests the escaping as
  // well.
  const std::string hostile = "x; DROP TABLE notes_main; --";
  auto sp = tx->savepoint(hostile);
  exec("INSERT INTO notes_main VALUES ('B')");
  auto quoted = tx->savepoint("it's \"quoted\"");
  // This undoes B and also discards the inner savepoint, which was opened later.
  tx->rollback_to(hostile);
  tx->commit();
  EXPECT_EQ(values(), "A");
}

TEST_F(TransactionTest, DestroyingASavepointRollsBackToIt) {
  auto tx = Transaction::begin(db_);
  exec("INSERT INTO notes_main VALUES ('A')");
  {
    // Destroyed at the closing brace without a release, so B is undone, while C is written
    // afterwards in the transaction itself and stays.
    auto sp = tx->savepoint();
    exec("INSERT INTO notes_main VALUES ('B')");
  }
  exec("INSERT INTO notes_main VALUES ('C')");
  tx->commit();
  EXPECT_EQ(values(), "A,C");
}

TEST_F(TransactionTest, SavepointOutlivingItsTransactionIsInert) {
  auto tx = Transaction::begin(db_);
  auto sp = tx->savepoint("late");
  tx->commit();
  // The transaction object is gone while sp still exists, so the savepoint must find that out and
  // report a usage error.
  tx.reset();
  EXPECT_EQ(failure_of([&] { sp->rollback(); }), "Usage error: savepoint requires an active transaction");
}

TEST_F(TransactionTest, TransactionTempObjectsAreDroppedAtTheEnd) {
  for (const bool commit : {true, false}) {
    auto tx = Transaction::begin(db_);
    // The two names with leading underscores must go whichever way the transaction ends. The plain
    // table notes stays after a commit and disappears after a rollback, because its creation is
    // undone with everything else.
    exec("CREATE TEMP TABLE __binds_7(x); CREATE TEMP VIEW __pad_1 AS SELECT 1; CREATE TEMP TABLE notes(x)");
    commit ? tx->commit() : tx->rollback();
    EXPECT_EQ(count("SELECT count(*) FROM sqlite_temp_master WHERE name IN ('__binds_7', '__pad_1')"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM sqlite_temp_master WHERE name = 'notes'"), commit ? 1 : 0);
    // Clears the table that the committing pass leaves, so that the next pass can create it again;
    // after a rollback there is nothing to drop, hence IF EXISTS.
    exec("DROP TABLE IF EXISTS temp.notes");
  }
}

TEST_F(TransactionTest, EndedBySqliteCommitsNothingAndRefusesSavepoints) {
  auto tx = Transaction::begin(db_);
  exec("ROLLBACK");  // the connection went back to autocommit behind the handle
  // The Transaction object is still open from its own point of view, so this passes only if the
  // state of the connection itself is consulted.
  EXPECT_EQ(failure_of([&] { tx->savepoint(); }), "Usage error: savepoint requires an active transaction");
  EXPECT_NO_THROW(tx->commit());
}

}  // namespace
}  // namespace zarn
