// Transactions, savepoints and statement entry points as a host sees them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env_scope.h"
#include "owned_text.h"
#include "raw_sqlite.h"
#include "table_cells.h"
#include "zarn.h"

namespace {

using zarn_test::take;

// Every cell of the text's one table, or "error: <message>".
std::vector<std::string> exec_one_cells(zarn_db* db, const char* cypher) {
  char* err = nullptr;
  zarn_table* table = nullptr;
  if (zarn_exec_one(db, cypher, &table, &err) != ZARN_OK) return {"error: " + take(err)};
  std::vector<std::string> out = zarn_test::table_cells(table);
  zarn_table_close(table);
  return out;
}

class HostTransactionTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(zarn_open(":memory:", &db_, nullptr), ZARN_OK); }
  void TearDown() override { zarn_close(db_); }
  zarn_db* db_ = nullptr;
};

TEST_F(HostTransactionTest, ConsumedHandlesReportState) {
  char* err = nullptr;
  EXPECT_EQ(zarn_tx_commit(nullptr, &err), ZARN_EARG);
  EXPECT_EQ(take(err), "null tx");
  EXPECT_EQ(zarn_tx_begin(db_, nullptr, &err), ZARN_EARG);
  EXPECT_EQ(take(err), "null argument");

  zarn_tx* tx = nullptr;
  ASSERT_EQ(zarn_tx_begin(db_, &tx, nullptr), ZARN_OK);
  zarn_sp* a = nullptr;
  zarn_sp* dup = nullptr;
  ASSERT_EQ(zarn_tx_savepoint_named(tx, "a", &a, nullptr), ZARN_OK);
  EXPECT_EQ(zarn_tx_savepoint_named(tx, "a", &dup, &err), ZARN_EERR);
  EXPECT_EQ(take(err), "savepoint 'a' already exists");
  ASSERT_EQ(zarn_sp_release(a, nullptr), ZARN_OK);
  ASSERT_EQ(zarn_tx_rollback(tx, nullptr), ZARN_OK);
  EXPECT_EQ(zarn_tx_rollback(tx, &err), ZARN_ESTATE);
  EXPECT_EQ(take(err), "tx already consumed");

  ASSERT_EQ(zarn_tx_begin(db_, &tx, nullptr), ZARN_OK);  // the database is free again
  zarn_tx_close(tx);
}

TEST_F(HostTransactionTest, CypherReachesThePreparationSeam) {
  char* err = nullptr;
  zarn_table* table = nullptr;
  const zarn_exec_options limit{1, 2, nullptr};
  EXPECT_EQ(zarn_run_with_options(db_, "UNWIND [1] AS x RETURN count(x)", &limit, &err), ZARN_OK);
  EXPECT_EQ(take(err), "");
  EXPECT_EQ(zarn_exec_one(db_, "RETURN 1", nullptr, &err), ZARN_EARG);
  EXPECT_EQ(take(err), "null argument");
  EXPECT_EQ(zarn_exec_one(db_, "RETURN \xc3", &table, &err), ZARN_EUTF);
  EXPECT_EQ(take(err), "openCypher not utf-8");
  int32_t has = 0;
  EXPECT_EQ(zarn_stream_next_table(nullptr, &table, &has, &err), ZARN_EARG);
  EXPECT_EQ(take(err), "null argument");
  zarn_exec_close(nullptr);
  zarn_exec_tx_close(nullptr);
  zarn_tx_close(nullptr);
  zarn_sp_close(nullptr);
}

// A statement that fails after some of its steps wrote leaves none of its
// writes in the host's transaction; the statements before it stay.
TEST_F(HostTransactionTest, FailedStatementLeavesNoneOfItsWrites) {
  zarn_tx* tx = nullptr;
  ASSERT_EQ(zarn_tx_begin(db_, &tx, nullptr), ZARN_OK);
  ASSERT_EQ(zarn_tx_run(tx, "CREATE (:A)", nullptr), ZARN_OK);
  char* err = nullptr;
  const int32_t rc = zarn_tx_run(tx, "UNWIND [1, [1]] AS x CREATE (:B) RETURN toInteger(x) AS y", &err);
  EXPECT_NE(rc, ZARN_OK);
  EXPECT_FALSE(take(err).empty()) << rc;
  ASSERT_EQ(zarn_tx_commit(tx, nullptr), ZARN_OK);

  zarn_table* table = nullptr;
  ASSERT_EQ(zarn_exec_one(db_, "MATCH (n) RETURN labels(n) AS l", &table, &err), ZARN_OK) << take(err);
  EXPECT_EQ(zarn_test::table_cells(table), std::vector<std::string>{"json:[\"A\"]"});
  zarn_table_close(table);
}

// zarn_exec_one commits only a text that yields exactly one table: a
// failing call writes nothing, so a host may correct and retry it. The
// statements of one call commit together.
TEST_F(HostTransactionTest, ExecOneCommitsOnlyWhenItSucceeds) {
  struct Case {
    const char* cypher;
    std::vector<std::string> outcome;
    const char* count_after;
  };
  const Case cases[] = {
      {"CREATE (:X)", {"error: query produced no result tables"}, "int:0"},
      {"CREATE (:X) RETURN 1; CREATE (:X) RETURN 2",
       {"error: query produced multiple tables; use `exec()` to stream them"}, "int:0"},
      {"UNWIND [1, 2] AS i CREATE (:X {i: i}) RETURN count(*)", {"int:2"}, "int:2"},
      {"CREATE (:X); MATCH (x:X) RETURN count(x)", {"int:1"}, "int:1"},
      {"MATCH (x:X) RETURN count(x); CREATE (:X)", {"int:0"}, "int:1"},
  };
  for (const char* small_writes : {"1", "0"}) {
    zarn_test::EnvScope route(zarn_test::kSmallWriteSwitch, small_writes);
    for (const Case& c : cases) {
      EXPECT_EQ(exec_one_cells(db_, c.cypher), c.outcome) << c.cypher << " / small writes " << small_writes;
      EXPECT_EQ(exec_one_cells(db_, "MATCH (x:X) RETURN count(x)"), std::vector<std::string>{c.count_after}) << c.cypher;
      ASSERT_EQ(zarn_run(db_, "MATCH (x:X) DELETE x", nullptr), ZARN_OK);
    }
  }
}

// A statement without a table that would write outside any transaction (a
// PRAGMA setting the file's header) is refused before it runs.
TEST(HostExecOne, ATextWithoutATableIsRefusedBeforeItRuns) {
  zarn_test::ScratchDir dir;
  const std::string path = dir.file("graph.db");
  zarn_db* db = nullptr;
  char* err = nullptr;
  ASSERT_EQ(zarn_open(path.c_str(), &db, &err), ZARN_OK) << take(err);
  EXPECT_EQ(exec_one_cells(db, "PRAGMA application_id = 7"), std::vector<std::string>{"error: query produced no result tables"});
  zarn_close(db);
  zarn_test::RawDb raw(path);
  EXPECT_EQ(raw.rows("PRAGMA application_id"), "0");
}

// The full-text index learns what a successful exec-one wrote.
TEST(HostExecOne, WritesReachTheFullTextIndex) {
  zarn_test::ScratchDir dir;
  const std::string path = dir.file("graph.db");
  zarn_db* db = nullptr;
  char* err = nullptr;
  ASSERT_EQ(zarn_open(path.c_str(), &db, &err), ZARN_OK) << take(err);
  ASSERT_EQ(zarn_run(db, "CREATE FULLTEXT INDEX docs FOR (n:Doc) ON EACH [n.title]", &err), ZARN_OK) << take(err);
  EXPECT_EQ(exec_one_cells(db, "CREATE (d:Doc {title: 'sand dune'}) RETURN d.title"),
            std::vector<std::string>{"text:sand dune"});
  EXPECT_EQ(exec_one_cells(db, "CALL db.index.fulltext.queryNodes('docs', 'dune') YIELD node RETURN node.title"),
            std::vector<std::string>{"text:sand dune"});
  zarn_close(db);
}

}  // namespace
