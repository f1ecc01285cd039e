// Handles on one file, opened in several threads, are isolated from each
// other: none reads another's uncommitted writes, and a handle inside a
// transaction holds the write lock until it ends.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "memory_db_test.h"
#include "raw_sqlite.h"

namespace handle_isolation_test {

using zarn_test::take;

constexpr const char* kCount = "MATCH (l:L) RETURN count(l)";

// The count through exec-one, then the same through a stream and its cursor.
std::vector<std::string> counts(zarn_db* db) {
  std::vector<std::string> out = zarn_test::query_cells(db, kCount);
  char* err = nullptr;
  zarn_stream* stream = nullptr;
  if (zarn_exec_start(db, kCount, &stream, &err) != ZARN_OK) return {"error: " + take(err)};
  zarn_table* table = nullptr;
  int32_t has = 0;
  if (zarn_stream_next_table(stream, &table, &has, &err) == ZARN_OK && has == 1) {
    for (std::string& cell : zarn_test::table_cells(table)) out.push_back(std::move(cell));
    zarn_table_close(table);
  } else {
    out.push_back("error: " + take(err));
  }
  zarn_exec_close(stream);
  return out;
}

class HandleIsolationTest : public ::testing::Test {
 protected:
  void SetUp() override { path_ = dir_.file("graph.db"); }

  zarn_db* open() {
    zarn_db* db = nullptr;
    char* err = nullptr;
    EXPECT_EQ(zarn_open(path_.c_str(), &db, &err), ZARN_OK) << take(err);
    return db;
  }

  zarn_test::ScratchDir dir_;
  std::string path_;
};

// Handle A writes inside its transaction; a second thread opens B and C.
// C reads only what was committed, and B's write waits for the lock and
// then reports it busy. Once A has rolled back, its node is gone and B's
// write goes through.
TEST_F(HandleIsolationTest, HandlesInOtherThreadsNeitherSeeNorOvertakeAnOpenTransaction) {
  zarn_db* a = open();
  ASSERT_EQ(zarn_test::run_text(a, "CREATE (:L {from: 'setup'})"), "ok");
  zarn_tx* tx = nullptr;
  char* err = nullptr;
  ASSERT_EQ(zarn_tx_begin(a, &tx, &err), ZARN_OK) << take(err);
  ASSERT_EQ(zarn_tx_run(tx, "CREATE (:L {from: 'A'})", &err), ZARN_OK) << take(err);

  zarn_db* b = nullptr;
  std::vector<std::string> seen_by_c;
  std::string b_write;
  std::thread other([&] {
    b = open();
    zarn_db* c = open();
    seen_by_c = counts(c);
    // A short wait for the lock keeps the test quick; the default is 5 s.
    EXPECT_EQ(zarn_test::run_text(b, "PRAGMA busy_timeout = 100"), "ok");
    b_write = zarn_test::run_text(b, "CREATE (:L {from: 'B'})");
    zarn_close(c);
  });
  other.join();
  EXPECT_EQ(seen_by_c, (std::vector<std::string>{"int:1", "int:1"}));
  EXPECT_EQ(b_write, "database is locked");

  ASSERT_EQ(zarn_tx_rollback(tx, &err), ZARN_OK) << take(err);
  EXPECT_EQ(zarn_test::run_text(b, "CREATE (:L {from: 'B'})"), "ok");
  EXPECT_EQ(zarn_test::query_cells(a, "MATCH (l:L) RETURN l.from ORDER BY l.from"),
            (std::vector<std::string>{"text:B", "text:setup"}));
  zarn_close(b);
  zarn_close(a);
}

}  // namespace handle_isolation_test
