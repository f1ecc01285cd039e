// A result table stays readable, with the same rows, whatever runs after it
// was handed out: its stream moving on, ending or closed early, another
// statement on the handle, a second stream of the same transaction, the end
// of the transaction, a new bind. Staged plans read temporary tables that
// the next plan drops, which is what these tests guard.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "memory_db_test.h"
#include "owned_text.h"
#include "zarn.h"

namespace result_table_lifetime_test {

using Cells = std::vector<std::string>;
using zarn_test::take;

// Reads at most `limit` rows of an open cursor.
Cells next_rows(zarn_rows* rows, size_t width, size_t limit) {
  Cells out;
  std::vector<zarn_cell> cells(width);
  size_t written = 0;
  for (size_t n = 0; n < limit && zarn_rows_next(rows, cells.data(), cells.size(), &written, nullptr) == 1; ++n) {
    for (size_t i = 0; i < written; ++i) out.push_back(zarn_test::cell_text(cells[i]));
  }
  return out;
}

class ResultTableLifetime : public zarn_test::MemoryDbTest {
 protected:
  void SetUp() override {
    MemoryDbTest::SetUp();
    ASSERT_EQ(run("CREATE (:P {v: 1}), (:P {v: 2}), (:P {v: 2})"), "ok");
    bind_source("src", {3, 1, 2});
  }
  void TearDown() override {
    unsetenv("ZARN_READ_FAST_PATH");
    MemoryDbTest::TearDown();
  }

  void bind_source(const char* name, const std::vector<int64_t>& xs) {
    const zarn_str_view columns[] = {{"x", 1}};
    std::vector<zarn_cell> cells;
    for (int64_t x : xs) cells.push_back(zarn_cell{ZARN_CELL_INT, x, 0, nullptr, 0});
    char* err = nullptr;
    ASSERT_EQ(zarn_bind_cells(db_, name, columns, 1, cells.data(), xs.size(), &err), ZARN_OK) << take(err);
  }

  // The first table of the text's stream; the stream is left open.
  zarn_table* first_table(zarn_stream** stream, const char* cypher) {
    char* err = nullptr;
    EXPECT_EQ(zarn_exec_start(db_, cypher, stream, &err), ZARN_OK) << take(err);
    zarn_table* table = nullptr;
    int32_t has = 0;
    EXPECT_EQ(zarn_stream_next_table(*stream, &table, &has, &err), ZARN_OK) << take(err);
    EXPECT_EQ(has, 1) << cypher;
    return table;
  }
};

struct Query {
  const char* cypher;
  Cells expected;
};

// Staged reads over a bound source and over the graph, with and without an
// aggregating WITH, and a plain read.
const std::vector<Query> kQueries = {
    {"UNWIND BIND('src') AS r RETURN r.x", {"int:3", "int:1", "int:2"}},
    {"UNWIND BIND('src') AS r WITH r.x AS x, count(*) AS c RETURN x, c ORDER BY x",
     {"int:1", "int:1", "int:2", "int:1", "int:3", "int:1"}},
    {"MATCH (p:P) WITH p.v AS v, count(*) AS c RETURN v, c ORDER BY v", {"int:1", "int:1", "int:2", "int:2"}},
    {"MATCH (p:P) RETURN p.v ORDER BY p.v", {"int:1", "int:2", "int:2"}},
};

// What the host does between taking the table and reading it.
struct Interlude {
  const char* what;
  std::function<void(zarn_db*, zarn_stream*&)> run;
};

const std::vector<Interlude> kInterludes = {
    {"stream ended and closed, then another statement",
     [](zarn_db* db, zarn_stream*& stream) {
       zarn_table* none = nullptr;
       int32_t has = 1;
       EXPECT_EQ(zarn_stream_next_table(stream, &none, &has, nullptr), ZARN_OK);
       EXPECT_EQ(has, 0);
       zarn_exec_close(stream);
       stream = nullptr;
       EXPECT_EQ(zarn_test::query_cells(db, "RETURN 42"), Cells{"int:42"});
     }},
    {"stream closed early, then a staged statement",
     [](zarn_db* db, zarn_stream*& stream) {
       zarn_exec_close(stream);
       stream = nullptr;
       EXPECT_EQ(zarn_test::query_cells(db, "UNWIND BIND('src') AS r WITH r.x AS x, count(*) AS c RETURN sum(c)"),
                 Cells{"int:3"});
     }},
    {"another statement while the stream is open",
     [](zarn_db* db, zarn_stream*&) {
       EXPECT_EQ(zarn_test::query_cells(db, "MATCH (p:P) WITH p.v AS v, count(*) AS c RETURN count(*)"),
                 Cells{"int:2"});
     }},
    {"stream closed early, then another source bound (a bind clears the views over sources)",
     [](zarn_db* db, zarn_stream*& stream) {
       zarn_exec_close(stream);
       stream = nullptr;
       const zarn_str_view columns[] = {{"x", 1}};
       const zarn_cell cell{ZARN_CELL_INT, 9, 0, nullptr, 0};
       EXPECT_EQ(zarn_bind_cells(db, "other", columns, 1, &cell, 1, nullptr), ZARN_OK);
     }},
};

TEST_F(ResultTableLifetime, TableOutlivesWhatRunsAfterIt) {
  for (const char* fast_path : {"1", "0"}) {
    setenv("ZARN_READ_FAST_PATH", fast_path, 1);
    for (const Interlude& interlude : kInterludes) {
      for (const Query& query : kQueries) {
        bind_source("src", {3, 1, 2});
        zarn_stream* stream = nullptr;
        zarn_table* table = first_table(&stream, query.cypher);
        ASSERT_NE(table, nullptr);
        interlude.run(db_, stream);
        EXPECT_EQ(zarn_test::table_cells(table), query.expected)
            << query.cypher << " / " << interlude.what << " / fast path " << fast_path;
        // A second pass gives the same rows.
        EXPECT_EQ(zarn_test::table_cells(table), query.expected) << query.cypher;
        zarn_table_close(table);
        zarn_exec_close(stream);
      }
    }
  }
}

// A pass the host began goes on where it was after another statement ran.
TEST_F(ResultTableLifetime, OpenPassContinuesAfterAnotherStatement) {
  for (const char* fast_path : {"1", "0"}) {
    setenv("ZARN_READ_FAST_PATH", fast_path, 1);
    for (const Query& query : kQueries) {
      zarn_stream* stream = nullptr;
      zarn_table* table = first_table(&stream, query.cypher);
      ASSERT_NE(table, nullptr);
      const size_t width = zarn_table_column_count(table);
      zarn_rows* rows = nullptr;
      ASSERT_EQ(zarn_table_rows_open(table, &rows, nullptr), ZARN_OK);
      Cells seen = next_rows(rows, width, 1);
      zarn_exec_close(stream);
      EXPECT_EQ(zarn_test::query_cells(db_, "UNWIND BIND('src') AS r WITH r.x AS x, count(*) AS c RETURN sum(c)"),
                Cells{"int:3"});
      for (std::string& cell : next_rows(rows, width, 100)) seen.push_back(std::move(cell));
      zarn_rows_close(rows);
      EXPECT_EQ(seen, query.expected) << query.cypher << " / fast path " << fast_path;
      EXPECT_EQ(zarn_test::table_cells(table), query.expected) << query.cypher;
      zarn_table_close(table);
    }
  }
}

// Two streams of one transaction: the second one's statement does not drop
// the tables of the first, and neither does the end of the transaction.
TEST_F(ResultTableLifetime, TransactionStreamsKeepEachOthersTables) {
  for (const char* fast_path : {"1", "0"}) {
    setenv("ZARN_READ_FAST_PATH", fast_path, 1);
    for (const bool commit : {true, false}) {
      char* err = nullptr;
      zarn_tx* tx = nullptr;
      ASSERT_EQ(zarn_tx_begin(db_, &tx, &err), ZARN_OK) << take(err);
      std::vector<zarn_tx_stream*> streams;
      std::vector<zarn_table*> tables;
      for (const Query& query : kQueries) {
        zarn_tx_stream* stream = nullptr;
        ASSERT_EQ(zarn_tx_exec_start(tx, query.cypher, &stream, &err), ZARN_OK) << take(err);
        zarn_table* table = nullptr;
        int32_t has = 0;
        ASSERT_EQ(zarn_stream_tx_next_table(stream, &table, &has, &err), ZARN_OK) << take(err);
        ASSERT_EQ(has, 1);
        streams.push_back(stream);
        tables.push_back(table);
      }
      for (size_t i = 0; i < kQueries.size(); ++i)
        EXPECT_EQ(zarn_test::table_cells(tables[i]), kQueries[i].expected) << kQueries[i].cypher;
      for (zarn_tx_stream* stream : streams) zarn_exec_tx_close(stream);
      ASSERT_EQ(commit ? zarn_tx_commit(tx, &err) : zarn_tx_rollback(tx, &err), ZARN_OK) << take(err);
      zarn_tx_close(tx);
      for (size_t i = 0; i < kQueries.size(); ++i) {
        EXPECT_EQ(zarn_test::table_cells(tables[i]), kQueries[i].expected)
            << kQueries[i].cypher << (commit ? " after commit" : " after rollback");
        zarn_table_close(tables[i]);
      }
    }
  }
}

}  // namespace result_table_lifetime_test
