/*
 * Checks the helpers that edit a plan's list of steps before it runs, and the parser of one on/off
 * switch. One helper puts a callback in front that drops leftover temporary objects, the other
 * inserts the SQL that sets the statement clock. One test applies both to a single plan, since
 * their places depend on each other: cleanup stays before the BEGIN and the clock comes right
 * after it. The tests that need SQLite open their own in-memory database and look at its schema or
 * clock tables.
 */
#include "core/backends/default/runtime/plan_wrappers.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "base/sqlite_handle.h"
#include "core/backends/default/runtime/runtime_switches.h"
#include "core/database.h"

namespace zarn::runtime {
namespace {

namespace op = engine::op;

// Joins the first column with commas. The caller's ORDER BY makes the text stable enough to
// compare.
std::string names(sqlite3* db, const char* sql) {
  sqlite::StmtHandle stmt = sqlite::prepare(db, sql);
  std::string out;
  while (sqlite3_step(stmt.get()) == SQLITE_ROW) {
    if (!out.empty()) out += ",";
    out += reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0));
  }
  return out;
}

TEST(TempCleanup, DropsExactlyThePrefixedTemporaryObjects) {
  Database db = Database::open_in_memory();
  sqlite3* conn = db.connection();
  // The objects cover the edge cases: a name with a quote inside, which DROP must escape; a view,
  // which SQLite will not drop with DROP TABLE; two temporary names without the prefixes; and a
  // permanent table that shares the __binds_ prefix.
  sqlite::exec_batch(conn, R"sql(
    CREATE TEMP TABLE __binds_3 (x);
    CREATE TEMP TABLE mypad_rows (x);
    CREATE TEMP TABLE "__set_o""dd" (x);
    CREATE TEMP VIEW __union_view AS SELECT 1;
    CREATE TEMP VIEW other_view AS SELECT 1;
    CREATE TABLE __binds_9 (x);
  )sql");
  std::vector<engine::Op> steps{op::BeginDeferred{}};
  prepend_temp_cleanup_op(steps);
  ASSERT_EQ(steps.size(), 2u);
  // The callback is called directly on the connection, so the BeginDeferred step behind it never
  // runs.
  std::get<op::CallbackFn>(steps[0]).f(conn);
  EXPECT_EQ(names(conn, "SELECT name FROM sqlite_temp_master ORDER BY name"), "mypad_rows,other_view");
  // The permanent __binds_9 must survive, so the drop has to be limited to the temporary schema.
  EXPECT_EQ(names(conn, "SELECT name FROM sqlite_master WHERE name = '__binds_9'"), "__binds_9");
}

TEST(StatementClock, InsertedAfterTheFirstBeginOrAtTheFront) {
  // Detection goes by the clock table's name in the text: the second string is not valid SQL and
  // still counts.
  EXPECT_TRUE(sql_reads_clock("SELECT (SELECT epoch_millis FROM temp.__zarn_stmt_clock LIMIT 1)"));
  EXPECT_TRUE(sql_reads_clock("x __zarn_tx_clock"));
  EXPECT_FALSE(sql_reads_clock("SELECT 1"));

  // Without a BEGIN in the list, the clock step goes to the front.
  std::vector<engine::Op> plain{op::Exec{"SELECT 1"}};
  EXPECT_FALSE(plan_reads_clock(plain));
  insert_stmt_clock_op(plain);
  ASSERT_EQ(plain.size(), 2u);
  EXPECT_EQ(std::get<op::Exec>(plain[0]).sql, kStatementClockSql);

  std::vector<engine::Op> read{op::BeginDeferred{},
                               op::YieldSelect{"SELECT epoch_millis FROM temp.__zarn_tx_clock", {}}, op::Commit{}};
  ASSERT_TRUE(plan_reads_clock(read));
  // With the cleanup in front, BEGIN moves to index 1, so the clock must land at index 2. That
  // shows it is placed by finding the BEGIN, not by a fixed position.
  prepend_temp_cleanup_op(read);
  insert_stmt_clock_op(read);
  ASSERT_EQ(read.size(), 5u);
  EXPECT_TRUE(std::holds_alternative<op::CallbackFn>(read[0]));
  EXPECT_TRUE(std::holds_alternative<op::BeginDeferred>(read[1]));
  EXPECT_EQ(std::get<op::Exec>(read[2]).sql, kStatementClockSql);
}

TEST(StatementClock, StepSetsBothClocksOnce) {
  Database db = Database::open_in_memory();
  sqlite3* conn = db.connection();
  sqlite::exec_batch(conn, kStatementClockSql);
  // The 7 is a marker: it must still be there after the second run, which may renew the statement
  // clock but not the transaction clock.
  sqlite::exec_batch(conn, "UPDATE temp.__zarn_tx_clock SET epoch_millis = 7;");
  sqlite::exec_batch(conn, kStatementClockSql);
  EXPECT_EQ(sqlite::query_int(conn, "SELECT count(*) FROM temp.__zarn_stmt_clock"), 1);
  EXPECT_EQ(sqlite::query_int(conn, "SELECT group_concat(epoch_millis) FROM temp.__zarn_tx_clock"), 7);
}

TEST(SmallWriteSwitch, OffOnlyForTheFourWords) {
  struct Case {
    const char* value;
    bool on;
  };
  // The value is trimmed and compared without regard to case, but as a whole word: " OFF\t"
  // switches off and "offline" does not. A null pointer stands for an unset variable and leaves
  // the switch on.
  const Case cases[] = {{nullptr, true}, {"", true},      {" OFF\t", false}, {"0", false},  {"False", false},
                        {"no", false},   {"offline", true}, {"1", true},      {"\xff", true}};
  for (const Case& c : cases) {
    EXPECT_EQ(small_write_switch_value_enabled(c.value), c.on) << (c.value != nullptr ? c.value : "unset");
  }
}

}  // namespace
}  // namespace zarn::runtime
