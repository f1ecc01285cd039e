// Full-text queries with writers in other processes: what a writer killed
// between its COMMIT and the update of the sidecar wrote is searchable from
// the next open, a deleted entity is never a hit, and queries hold while
// another process keeps writing.

#include <fcntl.h>
#include <poll.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "index_test_support.h"
#include "memory_db_test.h"

namespace fulltext_other_writers_test {

using Cells = std::vector<std::string>;
using zarn_test::query_cells;

// The sidecar's write lock, held the way a writer in another process holds
// it (the index library locks the directory's flintlock file with fcntl):
// while it is held no drain can update the sidecar.
class SidecarWriteLock {
 public:
  explicit SidecarWriteLock(const std::filesystem::path& dir) : fd_(open((dir / "flintlock").c_str(), O_RDWR)) {
    struct flock whole_file {};
    whole_file.l_type = F_WRLCK;
    whole_file.l_whence = SEEK_SET;
    held_ = fd_ >= 0 && fcntl(fd_, F_SETLK, &whole_file) == 0;
  }
  ~SidecarWriteLock() {
    if (fd_ >= 0) close(fd_);
  }
  SidecarWriteLock(const SidecarWriteLock&) = delete;
  SidecarWriteLock& operator=(const SidecarWriteLock&) = delete;
  bool held() const { return held_; }

 private:
  int fd_;
  bool held_ = false;
};

// One byte through a pipe. After the fork each process closes the end it
// does not use, so a reader sees the end of the pipe when the writer dies.
struct Pipe {
  int ends[2] = {-1, -1};
  Pipe() { EXPECT_EQ(pipe(ends), 0); }
  ~Pipe() {
    for (int fd : ends) close(fd);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  void keep_only(bool reading) {
    int& other = ends[reading ? 1 : 0];
    close(other);
    other = -1;
  }
  bool send() const { return write(ends[1], "x", 1) == 1; }
  bool receive() const {
    char byte = 0;
    return read(ends[0], &byte, 1) == 1;
  }
  // Whether a byte or the end of the pipe waits to be read.
  bool readable() const {
    pollfd ready{ends[0], POLLIN, 0};
    return poll(&ready, 1, 0) == 1;
  }
};

// Runs the statements on a handle of its own, then tells the parent and
// waits to be killed. Exit codes tell which step failed.
[[noreturn]] void write_then_wait(const std::string& path, const std::vector<std::string>& statements,
                                  Pipe& done) {
  done.keep_only(false);
  zarn_db* db = nullptr;
  if (zarn_open(path.c_str(), &db, nullptr) != ZARN_OK) _exit(2);
  for (const std::string& statement : statements) {
    if (zarn_run(db, statement.c_str(), nullptr) != ZARN_OK) _exit(3);
  }
  if (!done.send()) _exit(4);
  for (;;) pause();
}

class FulltextOtherWriters : public zarn_test::IndexDbTest {
 protected:
  void SetUp() override {
    run_ok("CREATE FULLTEXT INDEX docs FOR (n:Doc) ON EACH [n.title]");
    run_ok("CREATE (:Doc {title: 'old sand'}), (:Doc {title: 'kept sand'})");
    close_db();  // the children open the file in a process with no handle on it
  }

  Cells cells(const std::string& cypher) { return query_cells(db(), cypher.c_str()); }
};

TEST_F(FulltextOtherWriters, AWriterKilledBeforeItsUpdateIsAppliedAtTheNextOpen) {
  {
    const SidecarWriteLock lock(fulltext_dir("docs"));
    ASSERT_TRUE(lock.held());
    Pipe done;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      write_then_wait(path_, {"MATCH (d:Doc {title: 'old sand'}) DELETE d", "CREATE (:Doc {title: 'new sand'})"},
                      done);
    }
    done.keep_only(true);
    const bool wrote = done.receive();
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(wrote) << "the writer stopped early with exit code " << WEXITSTATUS(status);
  }
  EXPECT_EQ(cells("CALL db.index.fulltext.queryNodes('docs', 'sand') YIELD node RETURN node.title ORDER BY node.title"),
            (Cells{"text:kept sand", "text:new sand"}));
  EXPECT_EQ(cells("CALL db.index.fulltext.queryNodes('docs', 'old') YIELD node CREATE (node)-[:SEEN]->(:Probe) "
                  "RETURN count(*)"),
            Cells{"int:0"});
  EXPECT_EQ(cells("MATCH (p:Probe) RETURN count(p)"), Cells{"int:0"});
  EXPECT_EQ(fulltext_row("docs"), "ONLINE|3|NULL");
  EXPECT_EQ(rows("SELECT count(*) FROM zarn_fulltext_dirty"), "0");
}

// A transaction's delete reaches the sidecar at its commit; until then the
// entity is no hit of the transaction's own queries.
TEST_F(FulltextOtherWriters, ADeletedEntityIsNoHitBeforeTheSidecarKnows) {
  char* err = nullptr;
  zarn_tx* tx = nullptr;
  ASSERT_EQ(zarn_tx_begin(db(), &tx, &err), ZARN_OK) << zarn_test::take(err);
  ASSERT_EQ(zarn_tx_run(tx, "MATCH (d:Doc {title: 'old sand'}) DELETE d", &err), ZARN_OK) << zarn_test::take(err);
  zarn_tx_stream* stream = nullptr;
  ASSERT_EQ(zarn_tx_exec_start(tx, "CALL db.index.fulltext.queryNodes('docs', 'sand') YIELD node RETURN node.title",
                               &stream, &err),
            ZARN_OK)
      << zarn_test::take(err);
  zarn_table* table = nullptr;
  int32_t has = 0;
  ASSERT_EQ(zarn_stream_tx_next_table(stream, &table, &has, &err), ZARN_OK) << zarn_test::take(err);
  EXPECT_EQ(zarn_test::table_cells(table), Cells{"text:kept sand"});
  zarn_table_close(table);
  zarn_exec_tx_close(stream);
  ASSERT_EQ(zarn_tx_commit(tx, &err), ZARN_OK) << zarn_test::take(err);
  zarn_tx_close(tx);
  EXPECT_EQ(cells("CALL db.index.fulltext.queryNodes('docs', 'sand') YIELD node RETURN node.title"),
            Cells{"text:kept sand"});
}

// Every statement of the writer commits a new revision of the sidecar; a
// query whose revision is discarded meanwhile reads the newest one instead.
TEST_F(FulltextOtherWriters, QueriesHoldWhileAnotherProcessWrites) {
  constexpr int kWrites = 300;
  Pipe go;
  Pipe done;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    go.keep_only(true);
    if (!go.receive()) _exit(5);
    std::vector<std::string> statements;
    for (int i = 1; i <= kWrites; ++i) statements.push_back("CREATE (:Doc {title: 'sand " + std::to_string(i) + "'})");
    write_then_wait(path_, statements, done);
  }
  done.keep_only(true);
  go.keep_only(false);
  db();  // opened before the writer starts
  ASSERT_TRUE(go.send());
  const std::string query = "CALL db.index.fulltext.queryNodes('docs', 'sand', {limit: 1000}) YIELD node RETURN count(*)";
  int queries = 0;
  int failed = 0;
  std::string first_failure;
  for (bool writing = true; writing;) {
    // Asked before the query, so that the last query follows the last write.
    writing = !done.readable();
    const Cells count = cells(query);
    ++queries;
    if (count.size() == 1 && count[0].rfind("int:", 0) == 0) continue;
    if (failed++ == 0) first_failure = count.empty() ? "no rows" : count[0];
  }
  const bool wrote = done.receive();
  kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(wrote) << "the writer stopped early with exit code " << WEXITSTATUS(status);
  EXPECT_EQ(failed, 0) << "of " << queries << " queries; the first: " << first_failure;
  EXPECT_EQ(cells(query), Cells{"int:" + std::to_string(kWrites + 2)});
}

}  // namespace fulltext_other_writers_test
