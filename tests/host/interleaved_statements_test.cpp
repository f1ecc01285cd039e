// Statements, streams and savepoints of one handle interleaved: a stream
// waiting half-way for the host never takes along work that came after it.
// A call that returned success keeps its work, a host savepoint lives until
// the host ends it, and a stream closed early undoes at most its own
// statement. Where something cannot start because of a waiting stream, the
// message says what to do.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "env_scope.h"
#include "memory_db_test.h"

namespace interleaved_statements_test {

using Cells = std::vector<std::string>;
using zarn_test::EnvScope;
using zarn_test::kReadFastPathSwitch;
using zarn_test::take;

constexpr const char* kKeys = "MATCH (n:A) RETURN n.k ORDER BY n.k";

class InterleavedStatementsTest : public zarn_test::MemoryDbTest {
 protected:
  void SetUp() override {
    MemoryDbTest::SetUp();
    ASSERT_EQ(run("CREATE (:A {k: 1}), (:A {k: 2})"), "ok");
  }

  // The first table of a stream started inside tx; the stream stays open.
  zarn_table* first_tx_table(zarn_tx* tx, const char* cypher, zarn_tx_stream** stream) {
    char* err = nullptr;
    EXPECT_EQ(zarn_tx_exec_start(tx, cypher, stream, &err), ZARN_OK) << take(err);
    zarn_table* table = nullptr;
    int32_t has = 0;
    EXPECT_EQ(zarn_stream_tx_next_table(*stream, &table, &has, &err), ZARN_OK) << take(err);
    EXPECT_EQ(has, 1) << cypher;
    return table;
  }

  zarn_table* first_table(const char* cypher, zarn_stream** stream) {
    char* err = nullptr;
    EXPECT_EQ(zarn_exec_start(db_, cypher, stream, &err), ZARN_OK) << take(err);
    zarn_table* table = nullptr;
    int32_t has = 0;
    EXPECT_EQ(zarn_stream_next_table(*stream, &table, &has, &err), ZARN_OK) << take(err);
    EXPECT_EQ(has, 1) << cypher;
    return table;
  }

  static std::string tx_run(zarn_tx* tx, const char* cypher) {
    char* err = nullptr;
    return zarn_tx_run(tx, cypher, &err) == ZARN_OK ? "ok" : take(err);
  }
};

// What the host does inside the transaction while a read stream waits with
// its table, and the keys the commit leaves.
struct Interlude {
  const char* what;
  std::function<void(zarn_tx*)> run;
  Cells committed;
};

TEST_F(InterleavedStatementsTest, AStreamClosedEarlyKeepsWhatCameAfterIt) {
  const std::vector<Interlude> interludes = {
      {"a statement", [](zarn_tx* tx) { EXPECT_EQ(tx_run(tx, "CREATE (:A {k: 100})"), "ok"); },
       {"int:1", "int:2", "int:100"}},
      {"a newer stream read to its end",
       [](zarn_tx* tx) {
         zarn_tx_stream* stream = nullptr;
         ASSERT_EQ(zarn_tx_exec_start(tx, "CREATE (n:A {k: 101}) RETURN n.k", &stream, nullptr), ZARN_OK);
         zarn_table* table = nullptr;
         int32_t has = 0;
         EXPECT_EQ(zarn_stream_tx_next_table(stream, &table, &has, nullptr), ZARN_OK);
         EXPECT_EQ(zarn_test::table_cells(table), Cells{"int:101"});
         zarn_table_close(table);
         EXPECT_EQ(zarn_stream_tx_next_table(stream, &table, &has, nullptr), ZARN_OK);
         EXPECT_EQ(has, 0);
         zarn_exec_tx_close(stream);
       },
       {"int:1", "int:2", "int:101"}},
      {"a savepoint released after a statement",
       [](zarn_tx* tx) {
         zarn_sp* sp = nullptr;
         ASSERT_EQ(zarn_tx_savepoint_named(tx, "mine", &sp, nullptr), ZARN_OK);
         EXPECT_EQ(tx_run(tx, "CREATE (:A {k: 102})"), "ok");
         char* err = nullptr;
         EXPECT_EQ(zarn_sp_release(sp, &err), ZARN_OK) << take(err);
       },
       {"int:1", "int:2", "int:102"}},
  };
  for (const char* fast_path : {"1", "0"}) {
    EnvScope route(kReadFastPathSwitch, fast_path);
    for (const Interlude& interlude : interludes) {
      zarn_tx* tx = nullptr;
      ASSERT_EQ(zarn_tx_begin(db_, &tx, nullptr), ZARN_OK);
      zarn_tx_stream* stream = nullptr;
      zarn_table* table = first_tx_table(tx, kKeys, &stream);
      interlude.run(tx);
      zarn_exec_tx_close(stream);
      EXPECT_EQ(zarn_test::table_cells(table), (Cells{"int:1", "int:2"})) << interlude.what;
      zarn_table_close(table);
      char* err = nullptr;
      ASSERT_EQ(zarn_tx_commit(tx, &err), ZARN_OK) << take(err);
      EXPECT_EQ(cells(kKeys), interlude.committed) << interlude.what << " / fast path " << fast_path;
      ASSERT_EQ(run("MATCH (n:A) WHERE n.k > 2 DELETE n"), "ok");
    }
  }
}

// A savepoint set while a stream waits lives until the host ends it: its
// rollback undoes what came after it, whether the stream was closed early
// or read to its end first.
TEST_F(InterleavedStatementsTest, AHostSavepointOutlivesTheStreamsAroundIt) {
  for (const bool read_to_end : {false, true}) {
    zarn_tx* tx = nullptr;
    ASSERT_EQ(zarn_tx_begin(db_, &tx, nullptr), ZARN_OK);
    EXPECT_EQ(tx_run(tx, "CREATE (:A {k: 10})"), "ok");
    zarn_tx_stream* stream = nullptr;
    zarn_table* table = first_tx_table(tx, "UNWIND [1, 2] AS x CREATE (n:A {k: 20 + x}) RETURN n.k", &stream);
    zarn_sp* sp = nullptr;
    char* err = nullptr;
    ASSERT_EQ(zarn_tx_savepoint_named(tx, "mine", &sp, &err), ZARN_OK) << take(err);
    EXPECT_EQ(tx_run(tx, "CREATE (:A {k: 30})"), "ok");
    if (read_to_end) {
      zarn_table* none = nullptr;
      int32_t has = 1;
      EXPECT_EQ(zarn_stream_tx_next_table(stream, &none, &has, &err), ZARN_OK) << take(err);
      EXPECT_EQ(has, 0);
    }
    zarn_exec_tx_close(stream);
    EXPECT_EQ(zarn_sp_rollback(sp, &err), ZARN_OK) << take(err);
    EXPECT_EQ(zarn_test::table_cells(table), (Cells{"int:21", "int:22"}));
    zarn_table_close(table);
    ASSERT_EQ(zarn_tx_commit(tx, &err), ZARN_OK) << take(err);
    // The writing stream's statement had handed over its table before the
    // savepoint: it let go of its work, which stays.
    EXPECT_EQ(cells(kKeys), (Cells{"int:1", "int:2", "int:10", "int:21", "int:22"})) << read_to_end;
    ASSERT_EQ(run("MATCH (n:A) WHERE n.k > 2 DELETE n"), "ok");
  }
}

// With nothing run after it, a stream closed early undoes its own statement,
// and only that.
TEST_F(InterleavedStatementsTest, AStreamClosedEarlyUndoesItsOwnStatement) {
  zarn_tx* tx = nullptr;
  ASSERT_EQ(zarn_tx_begin(db_, &tx, nullptr), ZARN_OK);
  EXPECT_EQ(tx_run(tx, "CREATE (:A {k: 10})"), "ok");
  zarn_tx_stream* stream = nullptr;
  zarn_table* table = first_tx_table(tx, "CREATE (n:A {k: 20}) RETURN n.k", &stream);
  zarn_exec_tx_close(stream);
  zarn_table_close(table);
  char* err = nullptr;
  ASSERT_EQ(zarn_tx_commit(tx, &err), ZARN_OK) << take(err);
  EXPECT_EQ(cells(kKeys), (Cells{"int:1", "int:2", "int:10"}));
}

// Outside a transaction a waiting read lets a write run: its table keeps the
// rows it read. A waiting write, a waiting EXPLAIN and an open transaction
// say what stands in the way.
TEST_F(InterleavedStatementsTest, WhatAWaitingStreamLetsRunOutsideATransaction) {
  for (const char* fast_path : {"1", "0"}) {
    EnvScope route(kReadFastPathSwitch, fast_path);
    for (const char* read : {kKeys, "MATCH (n:A) WITH n.k AS k, count(*) AS c RETURN k ORDER BY k"}) {
      zarn_stream* stream = nullptr;
      zarn_table* table = first_table(read, &stream);
      EXPECT_EQ(run("CREATE (:A {k: 3})"), "ok") << read;
      zarn_tx* tx = nullptr;
      char* err = nullptr;
      EXPECT_EQ(zarn_tx_begin(db_, &tx, &err), ZARN_OK) << take(err);
      zarn_tx_close(tx);
      EXPECT_EQ(zarn_test::table_cells(table), (Cells{"int:1", "int:2"})) << read;
      zarn_table_close(table);
      zarn_exec_close(stream);
      EXPECT_EQ(cells(kKeys), (Cells{"int:1", "int:2", "int:3"})) << read;
      ASSERT_EQ(run("MATCH (n:A {k: 3}) DELETE n"), "ok");
    }
  }

  const std::string writing =
      "Usage error: a statement is still writing in an open stream of this handle; read that stream to its end "
      "or close it first";
  const std::string explaining =
      "Usage error: an EXPLAIN is still running in an open stream of this handle; read that stream to its end "
      "or close it first";
  for (const auto& [waiting, message] :
       {std::pair<const char*, std::string>{"CREATE (n:A {k: 5}) RETURN n.k", writing},
        std::pair<const char*, std::string>{"EXPLAIN MATCH (n:A) RETURN n.k", explaining}}) {
    zarn_stream* stream = nullptr;
    zarn_table* table = first_table(waiting, &stream);
    EXPECT_EQ(run("CREATE (:A {k: 6})"), message) << waiting;
    EXPECT_EQ(cells(kKeys), Cells{"error: " + message}) << waiting;
    zarn_tx* tx = nullptr;
    char* err = nullptr;
    EXPECT_EQ(zarn_tx_begin(db_, &tx, &err), ZARN_EERR);
    EXPECT_EQ(take(err), message) << waiting;
    zarn_table_close(table);
    zarn_exec_close(stream);  // early: the waiting write is undone
    EXPECT_EQ(cells(kKeys), (Cells{"int:1", "int:2"})) << waiting;
  }

  zarn_tx* tx = nullptr;
  ASSERT_EQ(zarn_tx_begin(db_, &tx, nullptr), ZARN_OK);
  const std::string in_transaction =
      "Usage error: a transaction is open on this handle; run the statement inside it or end the transaction first";
  EXPECT_EQ(run("CREATE (:A {k: 7})"), in_transaction);
  EXPECT_EQ(cells(kKeys), Cells{"error: " + in_transaction});
  ASSERT_EQ(zarn_tx_rollback(tx, nullptr), ZARN_OK);
  EXPECT_EQ(cells(kKeys), (Cells{"int:1", "int:2"}));
}

}  // namespace interleaved_statements_test
