// Full-text queries with writers in other processes: what a writer killed
// between its COMMIT and the update of the sidecar wrote is searchable from
// the next open, a deleted entity is never a hit, queries hold while
// other processes keep writing, a write waits for another process
// that holds a sidecar or the database, a change committed while another
// process drains is not lost, and a query's repair of a sidecar waits for
// another process's transaction.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "child_pipe.h"
#include "file_call_gate.h"
#include "index_test_support.h"
#include "memory_db_test.h"

namespace fulltext_other_writers_test {

using Cells = std::vector<std::string>;
using Pipe = zarn_test::ChildPipe;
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

// Runs the statements on the handle, then tells the parent and waits to be
// killed. Exit codes tell which step failed.
[[noreturn]] void write_then_wait(zarn_db* db, const std::vector<std::string>& statements, Pipe& done) {
  for (const std::string& statement : statements) {
    if (zarn_run(db, statement.c_str(), nullptr) != ZARN_OK) _exit(3);
  }
  if (!done.send()) _exit(4);
  for (;;) pause();
}

// The same on a handle of its own.
[[noreturn]] void write_then_wait(const std::string& path, const std::vector<std::string>& statements,
                                  Pipe& done) {
  done.keep_only(false);
  zarn_db* db = nullptr;
  if (zarn_open(path.c_str(), &db, nullptr) != ZARN_OK) _exit(2);
  write_then_wait(db, statements, done);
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
      write_then_wait(path_, {"MATCH (d:Doc {title: 'old sand'}) DELETE d CREATE (:Doc {title: 'new sand'})"}, done);
    }
    done.keep_only(true);
    // Killed once its write is committed, while its update of the sidecar
    // waits for the lock. The pipe ends early only if the writer fails.
    bool committed = false;
    while (!committed && !done.readable()) {
      committed = zarn_test::RawDb(path_).rows("SELECT count(*) FROM zarn_fulltext_dirty") == "2";
      if (!committed) usleep(1000);
    }
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(committed) << "the writer stopped early with status " << status;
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

// Two writer processes, and a reader process whose threads query on handles
// of their own while every read of the sidecar is slowed down, so that
// writers commit between the steps of each search (opening the sidecar,
// matching, reading the matches): no query fails.
TEST_F(FulltextOtherWriters, SlowQueriesOfSeveralThreadsHoldWhileTwoProcessesWrite) {
  if (zarn_test::kUnderSanitizer) GTEST_SKIP() << "no file-call gate under a sanitizer";
  constexpr int kWriters = 2;
  constexpr int kWrites = 100;
  constexpr int kReaders = 3;
  constexpr int kNoFilter = 20;
  const std::string query = "CALL db.index.fulltext.queryNodes('docs', 'sand', {limit: 1000}) YIELD node RETURN count(*)";
  Pipe go[kWriters + 1];
  Pipe done[kWriters];
  pid_t children[kWriters + 1];
  for (int w = 0; w < kWriters; ++w) {
    children[w] = fork();
    ASSERT_GE(children[w], 0);
    if (children[w] == 0) {
      go[w].keep_only(true);
      if (!go[w].receive()) _exit(5);
      std::vector<std::string> statements;
      for (int i = 1; i <= kWrites; ++i) {
        statements.push_back("CREATE (:Doc {title: 'sand " + std::to_string(w) + " " + std::to_string(i) + "'})");
      }
      write_then_wait(path_, statements, done[w]);
    }
    go[w].keep_only(false);
    done[w].keep_only(true);
  }
  Pipe& reader_go = go[kWriters];
  Pipe stop;
  Pipe report;
  children[kWriters] = fork();
  ASSERT_GE(children[kWriters], 0);
  if (children[kWriters] == 0) {
    reader_go.keep_only(true);
    stop.keep_only(true);
    report.keep_only(false);
    zarn_test::FileCallGate gate;
    if (!gate.install()) _exit(kNoFilter);
    gate.slow_reads(fulltext_root().string(), std::chrono::microseconds(1000));
    if (!reader_go.receive()) _exit(5);
    std::atomic<int> queries{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r) {
      readers.emplace_back([&] {
        zarn_db* handle = nullptr;
        if (zarn_open(path_.c_str(), &handle, nullptr) != ZARN_OK) {
          ++failures;
          return;
        }
        // Asked before the query, so that the last query follows the last write.
        for (bool more = true; more;) {
          more = !stop.readable();
          const Cells count = query_cells(handle, query.c_str());
          ++queries;
          if (count.size() == 1 && count[0].rfind("int:", 0) == 0) continue;
          if (failures++ == 0) std::fprintf(stderr, "first failed query: %s\n", count.empty() ? "no rows" : count[0].c_str());
        }
        zarn_close(handle);
      });
    }
    for (std::thread& reader : readers) reader.join();
    _exit(report.send(queries) && report.send(failures) ? 0 : 6);
  }
  reader_go.keep_only(false);
  stop.keep_only(false);
  report.keep_only(true);
  for (Pipe& p : go) ASSERT_TRUE(p.send());
  bool wrote = true;
  for (Pipe& p : done) wrote = p.receive() && wrote;
  ASSERT_TRUE(stop.send());
  std::int32_t queries = 0;
  std::int32_t failures = -1;
  const bool reported = report.receive(queries) && report.receive(failures);
  int reader_status = 0;
  for (const pid_t child : children) {
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (child == children[kWriters]) reader_status = status;
  }
  if (!reported && WIFEXITED(reader_status) && WEXITSTATUS(reader_status) == kNoFilter) {
    GTEST_SKIP() << "no seccomp file call filter here";
  }
  ASSERT_TRUE(wrote) << "a writer stopped early";
  ASSERT_TRUE(reported) << "the reader ended with status " << reader_status;
  EXPECT_EQ(failures, 0) << "of " << queries << " queries";
  EXPECT_EQ(cells(query), Cells{"int:" + std::to_string(kWriters * kWrites + 2)});
}

// A child that writes through a handle of its own, then holds what another
// writer holds while it commits (hold) for a moment after telling the
// parent, and exits with 0. Other exit codes tell which step failed.
template <class Hold>
pid_t write_then_hold(const std::string& path, const std::string& statement, Pipe& holding, Hold&& hold) {
  const pid_t child = fork();
  if (child != 0) {
    holding.keep_only(true);
    return child;
  }
  holding.keep_only(false);
  zarn_db* db = nullptr;
  if (zarn_open(path.c_str(), &db, nullptr) != ZARN_OK) _exit(2);
  if (zarn_run(db, statement.c_str(), nullptr) != ZARN_OK) _exit(3);
  _exit(hold(db, [&] { return holding.send() && usleep(300 * 1000) == 0; }) ? 0 : 4);
}

// Waits for the child of write_then_hold; "" when it held and exited well.
std::string child_outcome(pid_t child) {
  int status = 0;
  if (waitpid(child, &status, 0) != child) return "lost the child";
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the child failed with status " + std::to_string(status);
  return "";
}

// A drain meeting the sidecar locked by another process's writer waits for
// the lock and applies its change; the index stays ONLINE.
TEST_F(FulltextOtherWriters, AWriteWaitsForTheSidecarLockOfAnotherProcess) {
  Pipe holding;
  const pid_t child = write_then_hold(path_, "CREATE (:Doc {title: 'child sand'})", holding, [&](zarn_db*, auto tell) {
    const SidecarWriteLock lock(fulltext_dir("docs"));
    return lock.held() && tell();
  });
  ASSERT_GE(child, 0);
  const bool held = holding.receive();
  const std::string error = held ? run("CREATE (:Doc {title: 'parent sand'})") : "";
  ASSERT_EQ(child_outcome(child), "");
  ASSERT_TRUE(held);
  EXPECT_EQ(error, "");
  EXPECT_EQ(cells("CALL db.index.fulltext.queryNodes('docs', 'sand') YIELD node RETURN node.title ORDER BY node.title"),
            (Cells{"text:child sand", "text:kept sand", "text:old sand", "text:parent sand"}));
  EXPECT_EQ(fulltext_row("docs"), "ONLINE|4|NULL");
  EXPECT_EQ(rows("SELECT count(*) FROM zarn_fulltext_dirty"), "0");
}

// The vector drain runs inside the write's transaction: a write waits for
// another process's open transaction and then updates both index kinds.
TEST_F(FulltextOtherWriters, AWriteWaitsForTheTransactionOfAnotherProcess) {
  run_ok(zarn_test::stored_vector_index_ddl("vecs"));
  close_db();
  Pipe holding;
  const pid_t child = write_then_hold(path_, "CREATE (:Doc {title: 'child sand', embedding: [1.0, 0.0]})", holding,
                                      [](zarn_db* db, auto tell) {
                                        zarn_tx* tx = nullptr;
                                        if (zarn_tx_begin(db, &tx, nullptr) != ZARN_OK) return false;
                                        const bool ok =
                                            zarn_tx_run(tx, "CREATE (:Doc {title: 'late sand', embedding: [2.0, 0.0]})",
                                                        nullptr) == ZARN_OK &&
                                            tell() && zarn_tx_commit(tx, nullptr) == ZARN_OK;
                                        zarn_tx_close(tx);
                                        return ok;
                                      });
  ASSERT_GE(child, 0);
  const bool held = holding.receive();
  const std::string error = held ? run("CREATE (:Doc {title: 'parent sand', embedding: [3.0, 0.0]})") : "";
  ASSERT_EQ(child_outcome(child), "");
  ASSERT_TRUE(held);
  EXPECT_EQ(error, "");
  const Cells titles{"text:child sand", "text:late sand", "text:parent sand"};
  EXPECT_EQ(cells("CALL db.index.fulltext.queryNodes('docs', 'child late parent') YIELD node "
                  "RETURN node.title ORDER BY node.title"),
            titles);
  EXPECT_EQ(cells("CALL db.index.vector.queryNodes('vecs', 10, [0.0, 0.0]) YIELD node RETURN node.title ORDER BY node.title"),
            titles);
  EXPECT_EQ(rows("SELECT state, failure_message FROM zarn_fulltext_index_catalog UNION ALL "
                 "SELECT state, failure_message FROM zarn_vector_index_catalog"),
            "ONLINE|NULL,ONLINE|NULL");
  EXPECT_EQ(rows("SELECT (SELECT count(*) FROM zarn_fulltext_dirty) + (SELECT count(*) FROM zarn_vector_dirty)"), "0");
}

std::string file_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Process A changes a node; its drain has brought docs up to date and waits
// for the lock of the next index, second. If the database is not held
// meanwhile, process B changes the node again, commits, and dies while its
// own drain waits for docs. Once A is done, both indexes must know B's
// text: a drain that empties the queue after B's commit must have read B's
// text, or must have kept B out until the queue was empty.
TEST_F(FulltextOtherWriters, AChangeCommittedWhileAnotherProcessDrainsIsNotLost) {
  run_ok("CREATE FULLTEXT INDEX second FOR (n:Doc) ON EACH [n.title]");
  close_db();
  const std::filesystem::path docs_version = fulltext_dir("docs") / "iamglass";
  const std::string docs_before = file_bytes(docs_version);
  // B opens its handle while nothing is queued, so that its open drains
  // nothing, then waits for the word to write.
  Pipe b_go;
  Pipe b_done;
  const pid_t b = fork();
  ASSERT_GE(b, 0);
  if (b == 0) {
    b_go.keep_only(true);
    b_done.keep_only(false);
    zarn_db* db = nullptr;
    if (zarn_open(path_.c_str(), &db, nullptr) != ZARN_OK || !b_done.send() || !b_go.receive()) _exit(2);
    write_then_wait(db, {"MATCH (d:Doc {title: 'middle sand'}) SET d.title = 'new sand'"}, b_done);
  }
  b_go.keep_only(false);
  b_done.keep_only(true);
  ASSERT_TRUE(b_done.receive());
  std::optional<SidecarWriteLock> second_lock(fulltext_dir("second"));
  ASSERT_TRUE(second_lock->held());
  Pipe a_done;
  const pid_t a = fork();
  ASSERT_GE(a, 0);
  if (a == 0) write_then_wait(path_, {"MATCH (d:Doc {title: 'old sand'}) SET d.title = 'middle sand'"}, a_done);
  a_done.keep_only(true);
  while (file_bytes(docs_version) == docs_before && !a_done.readable()) usleep(1000);
  std::optional<SidecarWriteLock> docs_lock;
  while (!a_done.readable() && !(docs_lock.emplace(fulltext_dir("docs")), docs_lock->held())) usleep(1000);
  ASSERT_FALSE(a_done.readable()) << "A stopped before its drain waited for second";
  const bool drain_holds_database = zarn_test::RawDb(path_).try_exec("BEGIN IMMEDIATE; ROLLBACK") != "";
  b_go.send();
  if (!drain_holds_database) {
    while (zarn_test::RawDb(path_).rows("SELECT count(*) FROM node_property WHERE value = 'new sand'") != "1" &&
           !b_done.readable()) {
      usleep(1000);
    }
    kill(b, SIGKILL);
  }
  second_lock.reset();
  const bool a_wrote = a_done.receive();
  kill(a, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(a, &status, 0), a);
  ASSERT_TRUE(a_wrote) << "A failed with exit code " << WEXITSTATUS(status);
  docs_lock.reset();
  const bool b_wrote = !drain_holds_database || b_done.receive();
  kill(b, SIGKILL);
  ASSERT_EQ(waitpid(b, &status, 0), b);
  ASSERT_TRUE(b_wrote) << "B failed with exit code " << WEXITSTATUS(status);
  // A hit names the node, whose title is read from the graph: the words
  // tell which text each index holds.
  for (const std::string index : {"docs", "second"}) {
    const std::string call = "CALL db.index.fulltext.queryNodes('" + index + "', '";
    EXPECT_EQ(cells(call + "new') YIELD node RETURN node.title"), Cells{"text:new sand"}) << index;
    EXPECT_EQ(cells(call + "middle') YIELD node RETURN node.title"), Cells{}) << index;
  }
  EXPECT_EQ(rows("SELECT count(*) FROM zarn_fulltext_dirty"), "0");
}

// A query that finds a sidecar missing rebuilds it under the database's
// write lock: it waits for another process's open transaction instead of
// failing at once, and the rebuilt sidecar holds what that one committed.
TEST_F(FulltextOtherWriters, AQuerysRepairWaitsForTheTransactionOfAnotherProcess) {
  run_ok(zarn_test::stored_vector_index_ddl("vecs"));
  run_ok("MATCH (d:Doc) SET d.embedding = [1.0, 0.0]");
  close_db();
  struct Case {
    std::string index_query;
    std::filesystem::path sidecar;
  };
  const Case cases[] = {
      {"CALL db.index.fulltext.queryNodes('docs', 'sand') YIELD node", fulltext_dir("docs")},
      {"CALL db.index.vector.queryNodes('vecs', 10, [0.0, 0.0]) YIELD node", vector_dir("vecs")},
  };
  int round = 0;
  for (const Case& c : cases) {
    const std::string title = "late sand " + std::to_string(++round);
    db();  // open, with its sidecars checked, before the other process holds the database
    Pipe holding;
    const pid_t child = write_then_hold(path_, "RETURN 1", holding, [&](zarn_db* db, auto tell) {
      zarn_tx* tx = nullptr;
      if (zarn_tx_begin(db, &tx, nullptr) != ZARN_OK) return false;
      const std::string create = "CREATE (:Doc {title: '" + title + "', embedding: [2.0, 0.0]})";
      const bool ok = zarn_tx_run(tx, create.c_str(), nullptr) == ZARN_OK && tell() &&
                      zarn_tx_commit(tx, nullptr) == ZARN_OK;
      zarn_tx_close(tx);
      return ok;
    });
    ASSERT_GE(child, 0);
    const bool held = holding.receive();
    if (held) std::filesystem::remove_all(c.sidecar);
    const Cells found = held ? cells(c.index_query + " RETURN node.title") : Cells{};
    ASSERT_EQ(child_outcome(child), "");
    ASSERT_TRUE(held);
    EXPECT_NE(std::find(found.begin(), found.end(), "text:" + title), found.end()) << c.index_query;
    close_db();
  }
  EXPECT_EQ(rows("SELECT state FROM zarn_fulltext_index_catalog UNION ALL SELECT state FROM zarn_vector_index_catalog"),
            "ONLINE,ONLINE");
}

}  // namespace fulltext_other_writers_test
