// Allocations that fail: a statement whose vector index update runs out of
// memory fails, and the index stays searchable, also in a process that
// opens the file afterwards; and a call that fails while memory stays
// exhausted still hands the host a message.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "address_space_cap.h"
#include "index_test_support.h"
#include "memory_db_test.h"

namespace memory_failure_test {

using Cells = std::vector<std::string>;

// Exit codes of the children.
enum ChildExit : int {
  kHeld = 0,
  kNoMessage = 20,   // a call failed and left *err NULL
  kNoFailure = 21,   // no call failed: the cap did not bite
  kNoOpen = 22,
};

// Waits for the child; "" when it exited with kHeld.
std::string child_outcome(pid_t child) {
  int status = 0;
  if (waitpid(child, &status, 0) != child) return "lost the child";
  if (WIFEXITED(status) && WEXITSTATUS(status) == kHeld) return "";
  return "the child ended with status " + std::to_string(status);
}

// 64 dimensions for entity i, all distinct from another entity's.
std::string vector_literal(int i) {
  std::string text = "[";
  for (int d = 0; d < 64; ++d) text += (d > 0 ? ", " : "") + std::to_string(i * 64 + d) + ".0";
  return text + "]";
}

class VectorMemoryFailure : public zarn_test::IndexDbTest {
 protected:
  void SetUp() override {
    if (!zarn_test::kAddressSpaceCanBeCapped) GTEST_SKIP() << "the sanitizer runtime needs the address space";
    run_ok("UNWIND range(0, 2999) AS i CREATE (:Doc {i: i, embedding: range(i * 64, i * 64 + 63)})");
    run_ok(zarn_test::stored_vector_index_ddl("v", 64));
    close_db();
  }
};

// A child writes one indexed node at a time under ever looser caps; some
// writes fail for want of memory, in the drain among other places.
TEST_F(VectorMemoryFailure, AWriteThatRunsOutOfMemoryLeavesTheIndexSearchable) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    zarn_db* db = nullptr;
    if (zarn_open(path_.c_str(), &db, nullptr) != ZARN_OK) _exit(kNoOpen);
    bool failed = false;
    for (int step = 0; step < 40; ++step) {
      const std::string create =
          "CREATE (:Doc {i: " + std::to_string(3000 + step) + ", embedding: " + vector_literal(3000 + step) + "})";
      const std::string search =
          "CALL db.index.vector.queryNodes('v', 1, " + vector_literal(step) + ") YIELD node RETURN node.i";
      zarn_test::cap_address_space(static_cast<unsigned long long>(step) * 512 * 1024);
      for (const std::string& statement : {create, search}) {
        char* err = nullptr;
        const int32_t status = zarn_run(db, statement.c_str(), &err);
        if (status == ZARN_OK) continue;
        if (err == nullptr) _exit(kNoMessage);
        zarn_string_free(err);
        failed = true;
      }
      zarn_test::cap_address_space(0);
    }
    zarn_close(db);
    _exit(failed ? kHeld : kNoFailure);
  }
  ASSERT_EQ(child_outcome(child), "");
  EXPECT_EQ(rows("SELECT state, failure_message FROM zarn_vector_index_catalog"), "ONLINE|NULL");
  // Every node the child wrote, and only those, is its own nearest.
  const Cells written = zarn_test::query_cells(db(), "MATCH (d:Doc) WHERE d.i >= 3000 RETURN d.i ORDER BY d.i");
  for (const int i : {0, 1500, 2999}) {
    const std::string nearest =
        "CALL db.index.vector.queryNodes('v', 1, " + vector_literal(i) + ") YIELD node RETURN node.i";
    EXPECT_EQ(zarn_test::query_cells(db(), nearest.c_str()), Cells{"int:" + std::to_string(i)});
  }
  for (const std::string& cell : written) {
    const std::string nearest = "CALL db.index.vector.queryNodes('v', 1, " +
                                vector_literal(std::stoi(cell.substr(4))) + ") YIELD node RETURN node.i";
    EXPECT_EQ(zarn_test::query_cells(db(), nearest.c_str()), Cells{cell});
  }
}

// With every allocation failing, the calls fail; each still says why.
TEST(OutOfMemory, AFailedCallCarriesAMessage) {
  if (!zarn_test::kAddressSpaceCanBeCapped) GTEST_SKIP() << "the sanitizer runtime needs the address space";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    zarn_db* db = nullptr;
    if (zarn_open(":memory:", &db, nullptr) != ZARN_OK) _exit(kNoOpen);
    std::vector<void*> filler;
    filler.reserve(1 << 22);
    zarn_test::cap_address_space(64 * 1024);
    // Takes what the allocator still holds, large pieces first.
    for (std::size_t size = 1 << 16; size >= 16; size /= 4) {
      while (filler.size() < filler.capacity()) {
        void* piece = std::malloc(size);
        if (piece == nullptr) break;
        filler.push_back(piece);
      }
    }
    int failures = 0;
    bool messages = true;
    // *err is read once the call has returned.
    const auto check = [&](int32_t status, char*& err) {
      if (status == ZARN_OK) return;
      ++failures;
      messages = messages && err != nullptr;
      zarn_string_free(err);
      err = nullptr;
    };
    for (int round = 0; round < 3; ++round) {
      char* err = nullptr;
      int32_t status = zarn_run(db, "UNWIND range(1, 100) AS x CREATE (:N {x: x})", &err);
      check(status, err);
      zarn_table* table = nullptr;
      status = zarn_exec_one(db, "MATCH (n:N) RETURN count(n)", &table, &err);
      check(status, err);
      zarn_table_close(table);
      zarn_db* other = nullptr;
      status = zarn_open(":memory:", &other, &err);
      check(status, err);
      zarn_close(other);
    }
    for (void* piece : filler) std::free(piece);
    zarn_test::cap_address_space(0);
    zarn_close(db);
    _exit(!messages ? kNoMessage : failures == 0 ? kNoFailure : kHeld);
  }
  EXPECT_EQ(child_outcome(child), "");
}

}  // namespace memory_failure_test
