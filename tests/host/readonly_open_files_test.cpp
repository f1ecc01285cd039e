// A read-only open leaves nothing beside the database once it closes, unless
// another connection uses the database then: the -wal and -shm files are
// that connection's too, and removing them could lose its commits.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "memory_db_test.h"
#include "raw_sqlite.h"

namespace readonly_open_files_test {

using zarn_test::ScratchDir;
using zarn_test::take;

class ReadOnlyOpenFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.file("graph.db");
    zarn_db* db = open(false);
    EXPECT_EQ(zarn_test::run_text(db, "CREATE (:N {i: 1}), (:N {i: 2})"), "ok");
    zarn_close(db);
    ASSERT_FALSE(beside()) << "the writer's close removes its files";
  }

  zarn_db* open(bool readonly) {
    zarn_db* db = nullptr;
    char* err = nullptr;
    const int32_t status = readonly ? zarn_open_existing_readonly(path_.c_str(), &db, &err)
                                    : zarn_open(path_.c_str(), &db, &err);
    EXPECT_EQ(status, ZARN_OK) << take(err);
    return db;
  }

  // Whether either file is beside the database.
  bool beside() const {
    return std::filesystem::exists(path_ + "-wal") || std::filesystem::exists(path_ + "-shm");
  }

  static std::string count(zarn_db* db) {
    const std::vector<std::string> cells = zarn_test::query_cells(db, "MATCH (n:N) RETURN count(n)");
    return cells.empty() ? "" : cells.back();
  }

  ScratchDir dir_;
  std::string path_;
};

TEST_F(ReadOnlyOpenFiles, NothingStaysWhenNoOneElseUsesTheDatabase) {
  for (int round = 0; round < 2; ++round) {
    zarn_db* reader = open(true);
    EXPECT_EQ(count(reader), "int:2");
    EXPECT_TRUE(beside()) << "SQLite needs them to read";
    zarn_close(reader);
    EXPECT_FALSE(beside()) << round;
  }
}

TEST_F(ReadOnlyOpenFiles, AWriterOpenBeforeKeepsItsFiles) {
  zarn_db* writer = open(false);
  EXPECT_EQ(count(writer), "int:2");
  zarn_db* reader = open(true);
  EXPECT_EQ(count(reader), "int:2");
  zarn_close(reader);
  EXPECT_TRUE(beside());
  EXPECT_EQ(zarn_test::run_text(writer, "CREATE (:N {i: 3})"), "ok");
  EXPECT_EQ(count(writer), "int:3");
  zarn_close(writer);
  EXPECT_FALSE(beside());
  zarn_db* again = open(true);
  EXPECT_EQ(count(again), "int:3");
  zarn_close(again);
}

TEST_F(ReadOnlyOpenFiles, AWriterOpenAfterKeepsTheFilesTheReaderMade) {
  zarn_db* reader = open(true);
  zarn_db* writer = open(false);
  EXPECT_EQ(zarn_test::run_text(writer, "CREATE (:N {i: 3})"), "ok");
  EXPECT_EQ(count(reader), "int:3");
  zarn_close(reader);
  EXPECT_TRUE(beside());
  EXPECT_EQ(zarn_test::run_text(writer, "CREATE (:N {i: 4})"), "ok");
  EXPECT_EQ(count(writer), "int:4");
  zarn_close(writer);
  zarn_db* again = open(true);
  EXPECT_EQ(count(again), "int:4");
  zarn_close(again);
  EXPECT_FALSE(beside());
}

TEST_F(ReadOnlyOpenFiles, ALogHoldingCommitsStaysForTheNextOpen) {
  zarn_db* reader = open(true);
  zarn_db* writer = open(false);
  EXPECT_EQ(zarn_test::run_text(writer, "CREATE (:N {i: 3})"), "ok");
  zarn_close(writer);  // not the last connection: its commit stays in the log
  zarn_close(reader);
  EXPECT_TRUE(std::filesystem::exists(path_ + "-wal"));
  zarn_db* again = open(true);
  EXPECT_EQ(count(again), "int:3");
  zarn_close(again);
  zarn_close(open(false));  // the next writer folds the log in and removes it
  EXPECT_FALSE(beside());
  zarn_db* last = open(true);
  EXPECT_EQ(count(last), "int:3");
  zarn_close(last);
}

// Another process writing through its own connection keeps the files the
// reader made, and loses nothing.
TEST_F(ReadOnlyOpenFiles, AnotherProcessKeepsTheFilesTheReaderMade) {
  int to_child[2];
  int to_parent[2];
  ASSERT_EQ(pipe(to_child), 0);
  ASSERT_EQ(pipe(to_parent), 0);
  // Forked before this process opens the file, so that the child's SQLite
  // starts with no knowledge of it.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    char go = 0;
    if (read(to_child[0], &go, 1) != 1) _exit(2);
    sqlite3* raw = nullptr;
    if (sqlite3_open_v2(path_.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) _exit(3);
    if (sqlite3_exec(raw, "CREATE TABLE child_note(x); INSERT INTO child_note VALUES (1);", nullptr, nullptr,
                     nullptr) != SQLITE_OK) {
      _exit(4);
    }
    if (write(to_parent[1], "r", 1) != 1 || read(to_child[0], &go, 1) != 1) _exit(5);
    if (sqlite3_exec(raw, "INSERT INTO child_note VALUES (2);", nullptr, nullptr, nullptr) != SQLITE_OK) _exit(6);
    _exit(sqlite3_close(raw) == SQLITE_OK ? 0 : 7);
  }
  zarn_db* reader = open(true);
  EXPECT_EQ(count(reader), "int:2");
  ASSERT_EQ(write(to_child[1], "g", 1), 1);
  char ready = 0;
  ASSERT_EQ(read(to_parent[0], &ready, 1), 1);
  zarn_close(reader);
  EXPECT_TRUE(beside());
  ASSERT_EQ(write(to_child[1], "g", 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  for (int fd : {to_child[0], to_child[1], to_parent[0], to_parent[1]}) close(fd);
  EXPECT_FALSE(beside()) << "the child closed last";
  zarn_test::RawDb raw(path_, SQLITE_OPEN_READONLY);
  EXPECT_EQ(raw.rows("SELECT group_concat(x) FROM child_note"), "1,2");
}

}  // namespace readonly_open_files_test
