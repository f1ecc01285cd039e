// A read reads one state of the database, whatever another connection
// commits meanwhile: every stage of a read of several stages, and the rows
// its table yields afterwards.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "env_scope.h"
#include "memory_db_test.h"
#include "raw_sqlite.h"

namespace read_snapshot_test {

using zarn_test::EnvScope;
using zarn_test::kReadFastPathSwitch;
using zarn_test::take;

// Counts one pattern in one stage and another in the next; one state
// always has as many of each.
constexpr const char* kTwoStageCount = "MATCH (a:A) WITH count(a) AS na MATCH (b:B) RETURN na, count(b) AS nb";

class ReadSnapshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.file("graph.db");
    reader_ = open();
    writer_ = open();
  }
  void TearDown() override {
    zarn_close(reader_);
    zarn_close(writer_);
  }

  zarn_db* open() {
    zarn_db* db = nullptr;
    char* err = nullptr;
    EXPECT_EQ(zarn_open(path_.c_str(), &db, &err), ZARN_OK) << take(err);
    return db;
  }

  zarn_test::ScratchDir dir_;
  std::string path_;
  zarn_db* reader_ = nullptr;
  zarn_db* writer_ = nullptr;
};

// Another handle commits pairs while the reader counts: no answer mixes two
// states, on either read route.
TEST_F(ReadSnapshotTest, StagesOfOneReadSeeOneStateWhileAnotherHandleWrites) {
  ASSERT_EQ(zarn_test::run_text(writer_, "CREATE (:A)-[:R]->(:B)"), "ok");
  std::atomic<bool> stop{false};
  std::atomic<int> written{0};
  std::thread writer([&] {
    while (!stop) {
      if (zarn_run(writer_, "CREATE (:A)-[:R]->(:B)", nullptr) == ZARN_OK) ++written;
    }
  });
  std::vector<std::string> mixed;
  for (const char* fast_path : {"1", "0"}) {
    EnvScope route(kReadFastPathSwitch, fast_path);
    for (int i = 0; i < 150; ++i) {
      const std::vector<std::string> cells = zarn_test::query_cells(reader_, kTwoStageCount);
      if (cells.size() != 2 || cells[0] != cells[1]) mixed.push_back(cells.empty() ? "" : cells[0] + " / " + cells.back());
    }
  }
  stop = true;
  writer.join();
  EXPECT_GT(written.load(), 0);
  EXPECT_EQ(mixed, std::vector<std::string>{});
}

// The table of a read of several stages yields the state its stages read,
// also when another handle commits before the host reads the rows, and when
// the host moves the stream to its end first.
TEST_F(ReadSnapshotTest, TableOfAStagedReadYieldsTheStateItsStagesRead) {
  ASSERT_EQ(zarn_test::run_text(writer_, "CREATE (:A)-[:R]->(:B {k: 1})"), "ok");
  for (const char* fast_path : {"1", "0"}) {
    EnvScope route(kReadFastPathSwitch, fast_path);
    for (const bool to_end_first : {false, true}) {
      char* err = nullptr;
      zarn_stream* stream = nullptr;
      ASSERT_EQ(zarn_exec_start(reader_, "MATCH (a:A) WITH count(a) AS na MATCH (b:B) RETURN na, sum(b.k) AS k",
                                &stream, &err),
                ZARN_OK)
          << take(err);
      zarn_table* table = nullptr;
      int32_t has = 0;
      ASSERT_EQ(zarn_stream_next_table(stream, &table, &has, &err), ZARN_OK) << take(err);
      ASSERT_EQ(has, 1);
      EXPECT_EQ(zarn_test::run_text(writer_, "MATCH (b:B) SET b.k = b.k + 10"), "ok");
      zarn_table* none = nullptr;
      if (to_end_first) {
        EXPECT_EQ(zarn_stream_next_table(stream, &none, &has, &err), ZARN_OK) << take(err);
        EXPECT_EQ(has, 0);
      }
      EXPECT_EQ(zarn_test::table_cells(table), (std::vector<std::string>{"int:1", "int:1"}))
          << "fast path " << fast_path << (to_end_first ? ", stream at its end first" : "");
      zarn_table_close(table);
      EXPECT_EQ(zarn_stream_next_table(stream, &none, &has, &err), ZARN_OK) << take(err);
      EXPECT_EQ(has, 0);
      zarn_exec_close(stream);
      EXPECT_EQ(zarn_test::run_text(writer_, "MATCH (b:B) SET b.k = 1"), "ok");
    }
  }
}

}  // namespace read_snapshot_test
