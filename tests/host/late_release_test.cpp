// Handles released after their database: zarn_close() drops the host's
// handle, and the database stays open for the handles derived from it until
// the last of them is released. Nothing crashes, each handle does what its
// release does, and the file is closed at the end.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "memory_db_test.h"
#include "raw_sqlite.h"

namespace late_release_test {

using Cells = std::vector<std::string>;
using zarn_test::take;

class LateReleaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.file("graph.db");
    zarn_db* db = open();
    ASSERT_EQ(zarn_test::run_text(db, "CREATE (:P {v: 1}), (:P {v: 2})"), "ok");
    zarn_close(db);
  }

  zarn_db* open() {
    zarn_db* db = nullptr;
    char* err = nullptr;
    EXPECT_EQ(zarn_open(path_.c_str(), &db, &err), ZARN_OK) << take(err);
    return db;
  }

  // The values of :P as a new handle reads them.
  Cells stored() {
    zarn_db* db = open();
    Cells out = zarn_test::query_cells(db, "MATCH (p:P) RETURN p.v ORDER BY p.v");
    zarn_close(db);
    return out;
  }

  // SQLite removes the log files when the last connection to the file closes.
  bool closed() const { return !std::filesystem::exists(path_ + "-wal") && !std::filesystem::exists(path_ + "-shm"); }

  zarn_test::ScratchDir dir_;
  std::string path_;
};

TEST_F(LateReleaseTest, ATransactionReleasedLateRollsBackOrCommits) {
  for (const char* end : {"close", "rollback", "commit"}) {
    zarn_db* db = open();
    zarn_tx* tx = nullptr;
    ASSERT_EQ(zarn_tx_begin(db, &tx, nullptr), ZARN_OK);
    ASSERT_EQ(zarn_tx_run(tx, "CREATE (:P {v: 3})", nullptr), ZARN_OK);
    zarn_close(db);
    EXPECT_FALSE(closed()) << end;
    const std::string which = end;
    char* err = nullptr;
    int32_t status = ZARN_OK;
    if (which == "close") zarn_tx_close(tx);
    else status = which == "commit" ? zarn_tx_commit(tx, &err) : zarn_tx_rollback(tx, &err);
    EXPECT_EQ(status, ZARN_OK) << take(err);
    EXPECT_TRUE(closed()) << end;
    EXPECT_EQ(stored(), which == "commit" ? (Cells{"int:1", "int:2", "int:3"}) : (Cells{"int:1", "int:2"})) << end;
  }
}

// Every handle of a transaction released after the database, in the order
// a host may take: the savepoint, the stream, the cursor, the table, the
// transaction; the table still reads.
TEST_F(LateReleaseTest, TheHandlesOfATransactionReleasedLate) {
  zarn_db* db = open();
  zarn_tx* tx = nullptr;
  ASSERT_EQ(zarn_tx_begin(db, &tx, nullptr), ZARN_OK);
  zarn_tx_stream* stream = nullptr;
  ASSERT_EQ(zarn_tx_exec_start(tx, "MATCH (p:P) RETURN p.v ORDER BY p.v", &stream, nullptr), ZARN_OK);
  zarn_table* table = nullptr;
  int32_t has = 0;
  ASSERT_EQ(zarn_stream_tx_next_table(stream, &table, &has, nullptr), ZARN_OK);
  zarn_rows* rows = nullptr;
  ASSERT_EQ(zarn_table_rows_open(table, &rows, nullptr), ZARN_OK);
  zarn_sp* sp = nullptr;
  ASSERT_EQ(zarn_tx_savepoint(tx, &sp, nullptr), ZARN_OK);
  ASSERT_EQ(zarn_tx_run(tx, "CREATE (:P {v: 4})", nullptr), ZARN_OK);
  zarn_explain_trace* trace = nullptr;
  ASSERT_EQ(zarn_tx_explain(tx, "MATCH (p:P) RETURN p.v", &trace, nullptr), ZARN_OK);

  zarn_close(db);
  zarn_sp_close(sp);
  zarn_exec_tx_close(stream);
  zarn_cell cell{};
  size_t written = 0;
  EXPECT_EQ(zarn_rows_next(rows, &cell, 1, &written, nullptr), 1);
  EXPECT_EQ(zarn_test::cell_text(cell), "int:1");
  zarn_rows_close(rows);
  EXPECT_EQ(zarn_test::table_cells(table), (Cells{"int:1", "int:2"}));
  zarn_table_close(table);
  EXPECT_FALSE(closed());
  zarn_tx_close(tx);
  EXPECT_TRUE(closed());
  EXPECT_GT(zarn_explain_trace_plan_count(trace), 0u);
  zarn_explain_trace_close(trace);
  EXPECT_EQ(stored(), (Cells{"int:1", "int:2"}));
}

// A stream and its table outside a transaction released after the
// database: the stream closed early rolls back what it began.
TEST_F(LateReleaseTest, AStreamAndItsTableReleasedLate) {
  for (const bool table_first : {false, true}) {
    zarn_db* db = open();
    zarn_stream* stream = nullptr;
    ASSERT_EQ(zarn_exec_start(db, "CREATE (:P {v: 5}) WITH 1 AS one MATCH (p:P) RETURN p.v ORDER BY p.v", &stream,
                              nullptr),
              ZARN_OK);
    zarn_table* table = nullptr;
    int32_t has = 0;
    ASSERT_EQ(zarn_stream_next_table(stream, &table, &has, nullptr), ZARN_OK);
    zarn_close(db);
    if (table_first) {
      EXPECT_EQ(zarn_test::table_cells(table), (Cells{"int:1", "int:2", "int:5"}));
      zarn_table_close(table);
      zarn_exec_close(stream);
    } else {
      zarn_exec_close(stream);
      EXPECT_EQ(zarn_test::table_cells(table), (Cells{"int:1", "int:2", "int:5"}));
      zarn_table_close(table);
    }
    EXPECT_TRUE(closed()) << table_first;
    EXPECT_EQ(stored(), (Cells{"int:1", "int:2"})) << table_first;
  }
}

}  // namespace late_release_test
