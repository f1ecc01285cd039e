// A disk that fails the writes of a full-text sidecar (an I/O error, or a
// full disk) while CREATE FULLTEXT INDEX or the open's rebuild writes it:
// whichever write fails, the statement or the open fails with a message and
// the process goes on; once the disk takes the writes again, the statement
// or the next open builds the index whole.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>

#include "child_pipe.h"
#include "index_test_support.h"
#include "memory_db_test.h"
#include "file_call_gate.h"

namespace fulltext_write_failure_test {

using Cells = std::vector<std::string>;

constexpr int kDocs = 600;
const char* const kCreateIndex = "CREATE FULLTEXT INDEX docs FOR (n:Doc) ON EACH [n.title]";
const char* const kCountHits =
    "CALL db.index.fulltext.queryNodes('docs', 'sand', {limit: 1000}) YIELD node RETURN count(*)";

// Exit codes of the child.
enum ChildExit : int {
  kHeld = 0,
  kNoFilter = 20,     // the kernel refused the file call filter
  kNoMessage = 21,    // a failure came without a message, or with an odd one
  kNeverDone = 22,    // no attempt wrote everything
  kUnusable = 23,     // the handle failed afterwards
};

bool failure_message_is_clean(char* err) {
  const std::string text = zarn_test::take(err);
  return text.rfind("Index error: ", 0) == 0 || text.rfind("I/O error: ", 0) == 0;
}

class FulltextWriteFailure : public zarn_test::IndexDbTest {
 protected:
  void SetUp() override {
    if (zarn_test::kUnderSanitizer) GTEST_SKIP() << "no file-call gate under a sanitizer";
    run_ok("UNWIND range(1, " + std::to_string(kDocs) + ") AS i CREATE (:Doc {title: 'sand ' + toString(i)})");
  }

  // Runs attempt(db) in a child with the n-th write of the sidecar failing
  // (every later one too), for n = 0, 1, ... until an attempt writes
  // everything; each attempt tells the parent its n first. attempt returns
  // true when it wrote everything, false when it failed cleanly, or exits.
  template <class Attempt>
  void sweep_failing_writes(int error, Attempt&& attempt) {
    close_db();
    zarn_test::ChildPipe progress;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      progress.keep_only(false);
      zarn_test::FileCallGate gate;
      if (!gate.install()) _exit(kNoFilter);
      for (int n = 0; n < 1000; ++n) {
        progress.send(n);
        gate.fail_writes(fulltext_root().string(), n, error);
        const bool done = attempt();
        gate.clear();
        if (done) _exit(kHeld);
      }
      _exit(kNeverDone);
    }
    progress.keep_only(true);
    std::int32_t last = -1;
    for (std::int32_t n = 0; progress.receive(n);) last = n;
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (WIFEXITED(status) && WEXITSTATUS(status) == kNoFilter) GTEST_SKIP() << "no seccomp file call filter here";
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kHeld)
        << "the child ended with status " << status << " when write " << last << " failed";
    EXPECT_GT(last, 0) << "the sidecar was never written";
  }
};

TEST_F(FulltextWriteFailure, AFailedRebuildFailsTheOpenAndTheNextOpenBuildsTheIndex) {
  run_ok(kCreateIndex);
  close_db();
  std::filesystem::remove_all(fulltext_dir("docs"));
  ASSERT_NO_FATAL_FAILURE(sweep_failing_writes(EIO, [&] {
    zarn_db* opened = nullptr;
    char* err = nullptr;
    if (zarn_open(path_.c_str(), &opened, &err) == ZARN_OK) {
      const bool answers = zarn_test::query_cells(opened, kCountHits) == Cells{"int:" + std::to_string(kDocs)};
      zarn_close(opened);
      if (!answers) _exit(kUnusable);
      return true;
    }
    if (!failure_message_is_clean(err)) _exit(kNoMessage);
    return false;
  }));
  EXPECT_EQ(zarn_test::query_cells(db(), kCountHits), Cells{"int:" + std::to_string(kDocs)});
  EXPECT_EQ(rows("SELECT state, failure_message FROM zarn_fulltext_index_catalog"), "ONLINE|NULL");
}

TEST_F(FulltextWriteFailure, AFailedCreateFailsTheStatementAndLeavesNoIndex) {
  ASSERT_NO_FATAL_FAILURE(sweep_failing_writes(ENOSPC, [&] {
    char* err = nullptr;
    if (zarn_run(db(), kCreateIndex, &err) == ZARN_OK) {
      if (zarn_test::query_cells(db(), kCountHits) != Cells{"int:" + std::to_string(kDocs)}) _exit(kUnusable);
      return true;
    }
    if (!failure_message_is_clean(err)) _exit(kNoMessage);
    // The failed statement left no index behind.
    if (zarn_test::query_cells(db(), "CALL db.index.fulltext.queryNodes('docs', 'sand') YIELD node RETURN count(*)") !=
        Cells{"error: Index error: fulltext index 'docs' does not exist"}) {
      _exit(kUnusable);
    }
    return false;
  }));
  EXPECT_EQ(zarn_test::query_cells(db(), kCountHits), Cells{"int:" + std::to_string(kDocs)});
  EXPECT_EQ(rows("SELECT state, generation, failure_message FROM zarn_fulltext_index_catalog"), "ONLINE|1|NULL");
}

}  // namespace fulltext_write_failure_test
