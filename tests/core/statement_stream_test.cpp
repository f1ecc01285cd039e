// The stream driver over step lists built here, as the planners will build
// them.

#include "core/statement_stream.h"

#include <gtest/gtest.h>

#include "base/engine_error.h"
#include "base/sqlite_handle.h"
#include "core/backends/default/connection.h"
#include "core/database.h"
#include "core/transaction.h"

namespace zarn {
namespace {

namespace op = engine::op;
using engine::Op;
using engine::StatementPlan;

StatementPlan plan(std::vector<Op> ops) { return StatementPlan{std::move(ops), false}; }

Op yield(std::string sql) { return op::YieldSelect{std::move(sql), {}}; }

// Each test gets a new fixture and so its own in-memory database. The helpers query the connection
// that the stream uses and therefore see uncommitted rows too, which is why tests check
// in_transaction as well as the row counts.
class StatementStreamTest : public ::testing::Test {
 protected:
  void SetUp() override { exec("CREATE TABLE notes_main(v)"); }
  sqlite3* conn() { return db_.connection(); }
  void exec(const std::string& sql) { sqlite::exec_batch(conn(), sql.c_str()); }
  std::int64_t count(const std::string& sql) { return sqlite::query_int(conn(), sql); }
  std::int64_t notes() { return count("SELECT count(*) FROM notes_main"); }
  // The clock is a temporary table, so it is listed in sqlite_temp_master and not in the main
  // schema.
  bool clock_exists() { return count("SELECT count(*) FROM sqlite_temp_master WHERE name = '__zarn_tx_clock'") != 0; }

  std::unique_ptr<StatementStream> stream(std::vector<StatementPlan> plans, ExecOptions options = {}) {
    return std::make_unique<StatementStream>(db_, std::move(plans), options);
  }
  // Reads the first column only; a cell that is not an integer makes std::get throw and fails the
  // test.
  static std::vector<std::int64_t> ints(ResultTable& table) {
    std::vector<std::int64_t> out;
    for_each_table_row(table, [&](const auto& row) { out.push_back(std::get<std::int64_t>(row.at(0).data)); });
    return out;
  }
  // Returns a fixed text when nothing is thrown, so a missing failure shows up as a plain string
  // mismatch.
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
};

// Begin, write, yield, commit: the table comes with the transaction open;
// the next call commits and ends.
TEST_F(StatementStreamTest, CommitsAfterTheLastTable) {
  auto s = stream({plan({op::BeginImmediate{}, op::Exec{"INSERT INTO notes_main VALUES (1)"},
                         yield("SELECT v FROM notes_main"), op::Commit{}})});
  auto table = s->next_table();
  ASSERT_TRUE(table);
  EXPECT_TRUE(backend::in_transaction(conn()));
  EXPECT_EQ(ints(*table), std::vector<std::int64_t>{1});
  // This call resumes after the yield, runs the commit step and finds no further table. Asking
  // once more after the end, as below, must be harmless.
  EXPECT_FALSE(s->next_table());
  EXPECT_FALSE(backend::in_transaction(conn()));
  EXPECT_FALSE(s->next_table());
  EXPECT_EQ(notes(), 1);
}

TEST_F(StatementStreamTest, CommitsATransactionLeftOpenWhenStepsRunOut) {
  // The plan has no commit step. Reaching the end of the steps counts as success, so the stream
  // commits what it began.
  auto s = stream({plan({op::BeginImmediate{}, op::Exec{"INSERT INTO notes_main VALUES (1)"}})});
  EXPECT_FALSE(s->next_table());
  EXPECT_FALSE(backend::in_transaction(conn()));
  EXPECT_EQ(notes(), 1);
}

TEST_F(StatementStreamTest, DroppingEarlyRollsBack) {
  auto s = stream({plan({op::BeginImmediate{}, op::Exec{"INSERT INTO notes_main VALUES (1)"}, yield("SELECT 1"),
                         op::Exec{"INSERT INTO notes_main VALUES (2)"}, yield("SELECT 2"), op::Commit{}})});
  auto first = s->next_table();
  ASSERT_TRUE(first);
  // The stream is destroyed while stopped at its first yield. The second insert has not run, and
  // the first is undone because the commit step was never reached.
  s.reset();
  EXPECT_EQ(notes(), 0);
  EXPECT_FALSE(backend::in_transaction(conn()));
  EXPECT_EQ(ints(*first), std::vector<std::int64_t>{1});  // tables outlive their stream
}

TEST_F(StatementStreamTest, FailingStepRollsBackItsOwnTransaction) {
  // Created before the stream starts, outside its transaction, so the rollback alone would not
  // remove it. Its absence afterwards shows that the failure path drops it explicitly.
  exec("CREATE TEMP TABLE IF NOT EXISTS __zarn_tx_clock(epoch_millis)");
  auto s = stream({plan({op::BeginImmediate{}, op::Exec{"INSERT INTO notes_main VALUES (1)"},
                         op::Exec{"INSERT INTO no_such_table VALUES (1)"}, op::Commit{}})});
  // The number in the message counts within the SQL of the failing step, not within the plan,
  // where that step is the third.
  EXPECT_EQ(failure_of([&] { s->next_table(); }),
            "Internal error: SQLite execute_batch failed: no such table: no_such_table (statement 1 of the batch)");
  EXPECT_FALSE(backend::in_transaction(conn()));
  EXPECT_FALSE(clock_exists());
  EXPECT_EQ(notes(), 0);
}

TEST_F(StatementStreamTest, CommitWithoutBeginAndEmptyBindTablesDoNothing) {
  // SQLite rejects a COMMIT with no open transaction, so the step has to be skipped. A binds table
  // without columns is not created, and the insert into it must be skipped too, or it would fail
  // on a missing table.
  auto s = stream({plan({op::Commit{}, op::CreateOrTruncateBind{{"__binds_1", {}}},
                         op::InsertSelect{{"__binds_1", {}}, "SELECT 1"}})});
  EXPECT_FALSE(s->next_table());
  EXPECT_EQ(count("SELECT count(*) FROM sqlite_temp_master WHERE name = '__binds_1'"), 0);
}

TEST_F(StatementStreamTest, RunsCallbacksAndStandaloneCallbacksOnlyInOwnTransaction) {
  int calls = 0;
  int standalone_calls = 0;
  const engine::OpCallback count_call = [&](sqlite3*) { ++calls; };
  const engine::OpCallback count_standalone = [&](sqlite3*) { ++standalone_calls; };
  // The standalone callback is listed twice, once before the transaction begins and once inside
  // it. Only the second may run, whereas the plain callback runs with no transaction open.
  auto s = stream({plan({op::CallbackFn{count_call}, op::CallbackFnStandaloneTx{count_standalone},
                         op::BeginImmediate{}, op::CallbackFnStandaloneTx{count_standalone}, op::Commit{}})});
  EXPECT_FALSE(s->next_table());
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(standalone_calls, 1);
}

TEST_F(StatementStreamTest, InsideAHostTransactionTransactionStepsAreSkipped) {
  auto tx = Transaction::begin(db_);
  int standalone_calls = 0;
  {
    // The inner scope destroys the stream while the host's transaction is still open, so the
    // checks after it also show that ending a stream does not commit or roll back a transaction it
    // did not begin.
    StatementStream s(tx, {plan({op::BeginImmediate{}, op::Exec{"INSERT INTO notes_main VALUES (1)"},
                                 op::CallbackFnStandaloneTx{[&](sqlite3*) { ++standalone_calls; }},
                                 op::Commit{}})},
                      {});
    EXPECT_FALSE(s.next_table());
  }
  // A transaction is open, but it belongs to the host and not to the stream, so the standalone
  // callback stays out.
  EXPECT_EQ(standalone_calls, 0);
  EXPECT_TRUE(backend::in_transaction(conn()));
  // These two steps cannot be skipped quietly like begin and commit, so they are refused. Only the
  // part of the message common to both is compared.
  for (const Op& refused : {Op{op::VacuumDatabase{}}, Op{op::MigrateDatabase{}}}) {
    StatementStream s(tx, {plan({refused})}, {});
    EXPECT_NE(failure_of([&] { s.next_table(); }).find("cannot run inside an open transaction"), std::string::npos);
  }
  EXPECT_TRUE(tx->is_live());
  // A refusal leaves the host's transaction alive, and the host alone decides its outcome: rolling
  // back removes the row that the first stream inserted.
  tx->rollback();
  EXPECT_EQ(notes(), 0);
}

TEST_F(StatementStreamTest, MigrateOnACurrentDatabaseReportsAlreadyCurrent) {
  // The migration step has to come first, because it leaves its result in the temporary report
  // table that the yield reads.
  auto s = stream({plan({op::MigrateDatabase{},
                         yield("SELECT from_version, to_version, status, detail FROM temp.__zarn_migration_report")})});
  auto table = s->next_table();
  ASSERT_TRUE(table);
  RowsCursor cursor(*table);
  const auto* row = cursor.next();
  ASSERT_NE(row, nullptr);
  // The first column is from_version. A new database already has the current version, so this
  // number has to follow when that version changes.
  EXPECT_EQ(std::get<std::int64_t>((*row)[0].data), 9);
  EXPECT_EQ((*row)[2].text(), "already_current");
  EXPECT_EQ((*row)[3].kind(), types::ResultKind::Null);
}

// Outside a transaction a graph rewrite runs in its own transaction with
// foreign keys off; enforcement is back on afterwards, also after a failure.
TEST_F(StatementStreamTest, StandaloneRewriteSwitchesForeignKeysOffForItsDuration) {
  // Node 404 and key 404 do not exist in a new database, so the insert can succeed only while
  // foreign keys are not enforced.
  const char* orphan = "INSERT INTO node_property(node_id, key_id, value) VALUES (404, 404, 1)";
  auto ok = stream({plan({op::StandaloneGraphRewrite{orphan}})});
  EXPECT_FALSE(ok->next_table());
  EXPECT_EQ(count("SELECT count(*) FROM node_property WHERE node_id = 404"), 1);
  EXPECT_EQ(count("PRAGMA foreign_keys"), 1);

  // The delete works and the select after it fails. The row stored above must then still be there,
  // which shows that both ran in one transaction.
  auto failing = stream({plan({op::WholeGraphClear{"DELETE FROM node_property; SELECT * FROM no_such_table"}})});
  EXPECT_NE(failure_of([&] { failing->next_table(); }), "no failure");
  EXPECT_EQ(count("SELECT count(*) FROM node_property"), 1);  // rolled back
  EXPECT_EQ(count("PRAGMA foreign_keys"), 1);
  EXPECT_FALSE(backend::in_transaction(conn()));
}

TEST_F(StatementStreamTest, RunReadsEveryTableThenCommits) {
  auto s = stream({plan({op::BeginImmediate{}, op::Exec{"INSERT INTO notes_main VALUES (1)"}, yield("SELECT 1"),
                         yield("SELECT 2"), op::Commit{}})});
  // The commit step lies behind the second yield, so the row is kept only if the run goes on past
  // each table to the end.
  run_stream(*s);
  EXPECT_EQ(notes(), 1);
  EXPECT_FALSE(backend::in_transaction(conn()));
}

TEST_F(StatementStreamTest, ExecOneRefusesNoneAndSeveralTables) {
  // The SELECT runs as a plain step and its row is discarded; only a yield step produces a table.
  auto none = stream({plan({op::Exec{"SELECT 1"}})});
  EXPECT_EQ(failure_of([&] { exec_one_stream(*none); }), "Usage error: query produced no result tables");

  // Two statements each returning a table: the second's writes are undone.
  auto two = stream({plan({op::BeginImmediate{}, op::Exec{"INSERT INTO notes_main VALUES (1)"}, yield("SELECT 1"),
                           op::Commit{}}),
                     plan({op::BeginImmediate{}, op::Exec{"INSERT INTO notes_main VALUES (2)"}, yield("SELECT 2"),
                           op::Commit{}})});
  // The second table is discovered only by running the second statement, after the first has
  // committed. The second is then stopped before its commit step, so its insert must be gone once
  // the stream is destroyed.
  EXPECT_EQ(failure_of([&] { exec_one_stream(*two); }), "Usage error: query produced multiple tables; stream them with zarn_exec_start and zarn_stream_next_table");
  two.reset();
  EXPECT_EQ(count("SELECT count(*) FROM notes_main WHERE v = 2"), 0);
}

// The table reads a binds table that the plan drops before it ends: exec_one
// reads it while it still exists.
TEST_F(StatementStreamTest, ExecOneReadsItsTableBeforeTheCleanup) {
  const engine::BindTable binds{"__binds_1", {"__rn", "x"}};
  // The binds table gets the rows (1, 10), (2, 20) and (3, 30), with __rn giving the order. The
  // option value 2 cuts the result to its first two rows, 10 and 20.
  auto s = stream({plan({op::BeginImmediate{}, op::CreateOrTruncateBind{binds},
                         op::InsertSelect{binds, "SELECT value, value * 10 FROM json_each('[1,2,3]')"},
                         yield("SELECT x FROM temp.__binds_1 ORDER BY __rn"),
                         op::Exec{"DROP TABLE IF EXISTS temp.__binds_1"}, op::Commit{}})},
                  ExecOptions{2});
  auto table = exec_one_stream(*s);
  // The drop step has already run by the time the caller gets the table, so the rows must have
  // been taken out of the binds table before that.
  EXPECT_EQ(count("SELECT count(*) FROM sqlite_temp_master WHERE name = '__binds_1'"), 0);
  EXPECT_EQ(ints(*table), (std::vector<std::int64_t>{10, 20}));
  // Reading a second time gives the same rows: the table holds them and does not use them up.
  EXPECT_EQ(ints(*table), (std::vector<std::int64_t>{10, 20}));
}

// An explained plan yields its EXPLAIN tables; its SQL runs inside the
// savepoint __zarn_explain_sp_1, which is rolled back and released.
TEST_F(StatementStreamTest, ExplainPlansRunInsideTheirSavepoint) {
  // The insert is there to show that explaining runs the plan's SQL yet keeps none of it: the row
  // count is 0 at the end.
  StatementPlan explained = plan({op::Exec{"INSERT INTO notes_main VALUES (1)"}});
  explained.explain = true;
  auto s = stream({std::move(explained)});
  int tables = 0;
  while (s->next_table()) ++tables;
  EXPECT_EQ(tables, 5);  // header, plan, step, statement and its query plan
  EXPECT_EQ(notes(), 0);
  EXPECT_FALSE(backend::in_transaction(conn()));
  // The explained plan took number 1 for its savepoint, so the next one is 2. The call itself uses
  // up a number.
  EXPECT_EQ(db_.take_savepoint_number(), 2u);
}

TEST_F(StatementStreamTest, CypherRefusalArrivesWithTheFirstTable) {
  // Planned when its turn comes.
  auto stream = exec_start(db_, "UNWIND [1] AS x RETURN percentileCont(DISTINCT x, 0.5)", {});
  // Starting the stream does not throw even though the query is not supported; callers have to
  // expect planning errors from next_table as well.
  EXPECT_EQ(failure_of([&] { stream->next_table(); }),
            "Invalid query: percentileCont(DISTINCT ...) is not supported");
}

}  // namespace
}  // namespace zarn
