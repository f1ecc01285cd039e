// A write that a vector index refuses fails and rolls back, and leaves the
// index as it was: searchable by everyone, also after a reopen. An index a
// failed build left FAILED is rebuilt at the next open or search.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "env_scope.h"
#include "index_test_support.h"
#include "memory_db_test.h"

namespace vector_failed_write_test {

using Cells = std::vector<std::string>;

const char* const kNearestToFirst = "CALL db.index.vector.queryNodes('v', 1, [1.0, 0.0, 0.0]) YIELD node RETURN node.i";

class VectorFailedWrite : public zarn_test::IndexDbTest {
 protected:
  void SetUp() override {
    run_ok("CREATE (:Doc {i: 1, e: [1.0, 0.0, 0.0]}), (:Doc {i: 2, e: [0.0, 1.0, 0.0]})");
    run_ok("CREATE VECTOR INDEX v FOR (n:Doc) ON (n.e) OPTIONS {indexConfig: {`vector.dimensions`: 3}}");
  }

  Cells cells(const char* cypher) { return zarn_test::query_cells(db(), cypher); }

  // The index answers as before, and holds nothing of a refused write.
  void expect_index_as_before(const std::string& context) {
    EXPECT_EQ(cells(kNearestToFirst), Cells{"int:1"}) << context;
    EXPECT_EQ(cells("CALL db.index.vector.queryNodes('v', 5, [0.0, 1.0, 0.0]) YIELD node RETURN node.i ORDER BY node.i"),
              (Cells{"int:1", "int:2"}))
        << context;
    EXPECT_EQ(cells("MATCH (d:Doc) RETURN count(d)"), Cells{"int:2"}) << context;
  }
};

TEST_F(VectorFailedWrite, ARefusedWriteLeavesTheIndexSearchable) {
  const struct {
    const char* what;
    const char* statement;
  } cases[] = {
      {"two dimensions", "CREATE (:Doc {i: 9, e: [1.0, 2.0]})"},
      {"five dimensions", "CREATE (:Doc {i: 9, e: [1.0, 0.0, 0.0, 1.0, 1.0]})"},
      {"a string", "CREATE (:Doc {i: 9, e: 'one'})"},
      {"a list holding a non-number", "CREATE (:Doc {i: 9, e: [1.0, 'x', 0.0]})"},
      {"an infinite value", "CREATE (:Doc {i: 9, e: [1e300, 0.0, 0.0]})"},
      {"an update", "MATCH (d:Doc {i: 2}) SET d.e = [1.0, 2.0]"},
  };
  for (const char* small_writes : {"1", "0"}) {
    const zarn_test::EnvScope route(zarn_test::kSmallWriteSwitch, small_writes);
    for (const auto& c : cases) {
      const std::string context = std::string(c.what) + ", small-write route " + small_writes;
      EXPECT_NE(run(c.statement).rfind("Index error: vector index 'v' ", 0), std::string::npos) << context;
      expect_index_as_before(context);
    }
  }
  close_db();
  expect_index_as_before("after a reopen");
  EXPECT_EQ(rows("SELECT state, generation, failure_message FROM zarn_vector_index_catalog"), "ONLINE|1|NULL");
}

// In a host transaction the commit drains: its failure rolls the whole
// transaction back.
TEST_F(VectorFailedWrite, ARefusedWriteFailsTheCommitOfItsTransaction) {
  char* err = nullptr;
  zarn_tx* tx = nullptr;
  ASSERT_EQ(zarn_tx_begin(db(), &tx, &err), ZARN_OK) << zarn_test::take(err);
  ASSERT_EQ(zarn_tx_run(tx, "CREATE (:Doc {i: 9, e: [1.0, 2.0]})", &err), ZARN_OK) << zarn_test::take(err);
  EXPECT_EQ(zarn_tx_commit(tx, &err), ZARN_EERR);
  EXPECT_NE(zarn_test::take(err).find("vector index 'v'"), std::string::npos);
  zarn_tx_close(tx);
  expect_index_as_before("after the failed commit");
  close_db();
  expect_index_as_before("after a reopen");
}

// FAILED is set behind the library's back here: a failed rebuild at an open
// is what leaves it so.
class VectorFailedIndex : public VectorFailedWrite {
 protected:
  void mark_failed() { zarn_test::RawDb(path_).exec("UPDATE zarn_vector_index_catalog SET state = 'FAILED', failure_message = 'x'"); }
};

TEST_F(VectorFailedIndex, IsRebuiltAtTheNextOpen) {
  close_db();
  mark_failed();
  db();
  close_db();
  EXPECT_EQ(rows("SELECT state, generation, failure_message FROM zarn_vector_index_catalog"), "ONLINE|2|NULL");
  expect_index_as_before("after the open");
}

TEST_F(VectorFailedIndex, IsRebuiltByTheNextSearch) {
  db();  // opened before the index fails
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    mark_failed();
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(cells(kNearestToFirst), Cells{"int:1"});
  EXPECT_EQ(rows("SELECT state, generation, failure_message FROM zarn_vector_index_catalog"), "ONLINE|2|NULL");
}

}  // namespace vector_failed_write_test
