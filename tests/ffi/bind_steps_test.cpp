// The bind-source steps as a statement stream runs them, and the lifetime of
// bound sources against streams, result tables and transactions.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/bind/bound_cells.h"
#include "core/statement_stream.h"
#include "ffi/bound_sql.h"
#include "ffi/handles.h"
#include "host/owned_text.h"
#include "zarn.h"

namespace {

namespace op = zarn::engine::op;
using zarn::bind::BoundCell;
using zarn_test::run_sql;
using zarn_test::sql_cells;
using zarn_test::take;

// "null", numbers as they are, texts quoted.
std::string step_result_text(const zarn::types::ResultValue& value) {
  if (value.is_text() || value.is_json()) return "'" + std::string(value.text()) + "'";
  if (const auto* i = std::get_if<std::int64_t>(&value.data)) return std::to_string(*i);
  if (const auto* b = std::get_if<bool>(&value.data)) return *b ? "true" : "false";
  if (const auto* d = std::get_if<double>(&value.data)) return std::to_string(*d);
  // Whatever is neither text, JSON, integer, bool nor double reads as null here, so a cell of
  // another kind would not stand out.
  return "null";
}

// Cell (r, c) holds r * columns + c, so each value tells its place: with 3 columns, row 2 column 1
// holds 7. Zero rows still give a source with column names.
std::shared_ptr<const zarn::bind::CellRows> numbered_bound_rows(std::size_t rows, std::size_t columns) {
  std::vector<std::string> names;
  for (std::size_t c = 0; c < columns; ++c) names.push_back("c" + std::to_string(c));
  std::vector<std::vector<BoundCell>> cells(rows);
  for (std::size_t r = 0; r < rows; ++r)
    for (std::size_t c = 0; c < columns; ++c) cells[r].emplace_back(static_cast<std::int64_t>(r * columns + c));
  return std::make_shared<const zarn::bind::CellRows>(std::move(names), std::move(cells));
}

// Rows of each INSERT statement SQLite runs while traced.
int count_materialized_insert_rows(unsigned, void* context, void*, void* sql) {
  // For SQLITE_TRACE_STMT the last argument is the SQL text before parameters are filled in, so
  // the question marks are still there to count.
  const std::string text = static_cast<const char*>(sql);
  if (text.rfind("INSERT INTO temp.", 0) != 0) return 0;
  int groups = 0;
  // A row's group opens with "(?", so a text ending in (?, ?), (?, ?) counts 2. The search goes on
  // one past the last hit.
  for (std::size_t at = text.find("(?"); at != std::string::npos; at = text.find("(?", at + 1)) ++groups;
  static_cast<std::vector<int>*>(context)->push_back(groups);
  return 0;
}

// Each test gets a handle of its own, and with it a fresh temp schema. Streams and tables are
// locals of the test bodies, so they are gone before TearDown closes the handle under them.
class BindSteps : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(zarn_open(nullptr, &db_, nullptr), ZARN_OK); }
  void TearDown() override { zarn_close(db_); }

  sqlite3* conn() const { return db_->rep->connection(); }

  // Puts the steps into a single plan, so the stream treats them as one statement without any
  // Cypher being parsed.
  std::unique_ptr<zarn::StatementStream> stream_of(std::vector<zarn::engine::Op> ops) {
    std::vector<zarn::engine::StatementPlan> plans(1);
    plans[0].ops = std::move(ops);
    return std::make_unique<zarn::StatementStream>(*db_->rep, std::move(plans), zarn::ExecOptions{});
  }

  // The cells of the stream's one table, read before the stream ends.
  std::vector<std::string> yielded_cells(std::vector<zarn::engine::Op> ops) {
    const auto stream = stream_of(std::move(ops));
    std::vector<std::string> out;
    // The table declared in the condition dies at the end of each pass, before the stream is asked
    // for the next one. A step that throws passes its exception on to the caller, which the tests
    // of missing sources use.
    while (auto table = stream->next_table())
      zarn::for_each_table_row(*table, [&](const auto& row) {
        for (const auto& value : row) out.push_back(step_result_text(value));
      });
    return out;
  }

  zarn_db* db_ = nullptr;
};

TEST_F(BindSteps, MaterialisedRowsFillInsertsOfAtMost999Parameters) {
  struct Case {
    std::size_t rows, columns;
    std::vector<int> inserts;
  };
  // At 3 columns 999 parameters hold 333 rows, so 1000 rows take three full inserts and one of a
  // single row. A row of 1200 columns is over the limit by itself and gets an insert of its own.
  // No rows, no insert.
  const std::vector<Case> cases = {
      {1000, 3, {333, 333, 333, 1}},
      {10, 1200, std::vector<int>(10, 1)},
      {0, 2, {}},
  };
  for (const auto& c : cases) {
    const auto rows = numbered_bound_rows(c.rows, c.columns);
    std::vector<int> inserts;
    sqlite3_trace_v2(conn(), SQLITE_TRACE_STMT, count_materialized_insert_rows, &inserts);
    const auto stream = stream_of({op::BindRowsMaterializedSource{"m", rows->columns(), rows},
                                   op::YieldSelect{"SELECT count(*), typeof(c0), max(c1) FROM temp.m", {}}});
    auto table = stream->next_table();
    // The callback holds a pointer to this pass's inserts, so tracing must stop before that vector
    // goes.
    sqlite3_trace_v2(conn(), 0, nullptr, nullptr);
    EXPECT_EQ(inserts, c.inserts) << c.rows << " x " << c.columns;
    std::vector<std::string> cells;
    zarn::for_each_table_row(*table, [&](const auto& row) {
      for (const auto& v : row) cells.push_back(step_result_text(v));
    });
    // The largest c1 is in the last row: 999 * 3 + 1 = 2998 for the first case, 9 * 1200 + 1 =
    // 10801 for the second. Over an empty table both max(c1) and c0 are NULL.
    const std::string last = c.rows ? std::to_string((c.rows - 1) * c.columns + 1) : "null";
    EXPECT_EQ(cells, (std::vector<std::string>{std::to_string(c.rows), c.rows ? "'integer'" : "'null'", last}));
    // SQLite will not drop a table that a statement is still reading, so the result goes first;
    // the next call then ends the stream and temp.m with it.
    table.reset();
    EXPECT_EQ(stream->next_table(), nullptr);
    EXPECT_EQ(sql_cells(conn(), "SELECT count(*) FROM sqlite_temp_master WHERE name = 'm'"),
              (std::vector<std::string>{"int:0"}));
  }
}

TEST_F(BindSteps, EnsureBindSourceNamesWhatIsVisible) {
  const zarn_str_view column{"c", 1};
  const zarn_cell cell{ZARN_CELL_INT, 1, 0, nullptr, 0};
  ASSERT_EQ(zarn_bind_cells(db_, "rows", &column, 1, &cell, 1, nullptr), ZARN_OK);
  EXPECT_EQ(yielded_cells({op::EnsureBindSource{"rows"}, op::YieldSelect{"SELECT c FROM rows", {}}}),
            (std::vector<std::string>{"1"}));

  try {
    yielded_cells({op::EnsureBindSource{"nope"}});
    ADD_FAILURE() << "a missing source was accepted";
  } catch (const std::exception& e) {
    const std::string message = e.what();
    const std::string head = "BIND('nope') not provided (table/view not found). Visible objects: [";
    ASSERT_EQ(message.substr(0, head.size()), head);
    const std::string list = message.substr(head.size(), message.size() - head.size() - 1);
    std::vector<std::string> names;
    for (std::size_t at = 0; at <= list.size();) {
      // After the last name find gives npos, min turns that into the list's size, and at lands
      // past the end, which stops the loop.
      const std::size_t end = std::min(list.find(", ", at), list.size());
      names.push_back(list.substr(at, end - at));
      at = end + 2;
    }
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end())) << list;
    EXPECT_NE(std::find(names.begin(), names.end(), "temp:rows"), names.end()) << list;
    EXPECT_TRUE(std::any_of(names.begin(), names.end(), [](const std::string& n) { return n.rfind("main:", 0) == 0; }));
  }

  ASSERT_EQ(run_sql(conn(), "CREATE TEMP TABLE gone(x)").error, "");
  // SQLite resolves a view's tables only when the view is used, so broken stays in the catalog
  // after gone is dropped.
  ASSERT_EQ(run_sql(conn(), "CREATE TEMP VIEW broken AS SELECT x FROM gone").error, "");
  ASSERT_EQ(run_sql(conn(), "DROP TABLE gone").error, "");
  // The inner catch checks the first 40 characters of the message, then rethrows so that
  // EXPECT_THROW still sees the exception.
  EXPECT_THROW(
      {
        try {
          yielded_cells({op::EnsureBindSource{"broken"}});
        } catch (const std::exception& e) {
          EXPECT_EQ(std::string(e.what()).substr(0, 40), "BIND('broken') catalog-visible but could");
          throw;
        }
      },
      std::exception);
}

TEST_F(BindSteps, AResultTableOutlivingItsStreamKeepsReadingTheRows) {
  const auto rows = numbered_bound_rows(3, 1);
  auto stream = stream_of({op::BindRowsSource{"src", rows->columns(), rows},
                           op::YieldSelect{"SELECT c0 FROM temp.src", {}}});
  std::unique_ptr<zarn::ResultTable> table = stream->next_table();
  ASSERT_NE(table, nullptr);
  std::vector<std::string> cells;
  {
    zarn::RowsCursor cursor(*table);
    // Taking one row first puts the scan in progress, so the stream ends in the middle of it.
    cells.push_back(step_result_text(cursor.next()->at(0)));
    // The stream ends while the table is scanning the source: SQLite refuses
    // the drop and the stream lets go of the rows; the scan must not notice.
    stream.reset();
    while (const auto* row = cursor.next()) cells.push_back(step_result_text(row->at(0)));
  }
  EXPECT_EQ(cells, (std::vector<std::string>{"0", "1", "2"}));
  table.reset();
  // Once nothing reads it, the name can be bound again.
  const zarn_str_view column{"c", 1};
  const zarn_cell cell{ZARN_CELL_INT, 9, 0, nullptr, 0};
  ASSERT_EQ(zarn_bind_cells(db_, "src", &column, 1, &cell, 1, nullptr), ZARN_OK);
  EXPECT_EQ(sql_cells(conn(), "SELECT c FROM src"), (std::vector<std::string>{"int:9"}));
}

TEST_F(BindSteps, TransactionEndDropsOnlyItsOwnSources) {
  const zarn_str_view column{"c", 1};
  const zarn_cell one{ZARN_CELL_INT, 1, 0, nullptr, 0};
  const zarn_cell two{ZARN_CELL_INT, 2, 0, nullptr, 0};
  zarn_tx* tx = nullptr;
  ASSERT_EQ(zarn_tx_begin(db_, &tx, nullptr), ZARN_OK);
  ASSERT_EQ(zarn_tx_bind_cells(tx, "mine", &column, 1, &one, 1, nullptr), ZARN_OK);
  ASSERT_EQ(zarn_tx_bind_cells(tx, "shared", &column, 1, &one, 1, nullptr), ZARN_OK);
  // Bound again on the handle: no longer the transaction's.
  ASSERT_EQ(zarn_bind_cells(db_, "shared", &column, 1, &two, 1, nullptr), ZARN_OK);
  ASSERT_EQ(zarn_tx_commit(tx, nullptr), ZARN_OK);
  EXPECT_EQ(run_sql(conn(), "SELECT c FROM mine").error, "no such table: mine");
  EXPECT_EQ(sql_cells(conn(), "SELECT c FROM shared"), (std::vector<std::string>{"int:2"}));

  char* err = nullptr;
  // Commit uses the transaction up, but its pointer still answers: a later bind gets a state error
  // and a message.
  EXPECT_EQ(zarn_tx_bind_cells(tx, "late", &column, 1, &one, 1, &err), ZARN_ESTATE);
  EXPECT_EQ(take(err), "tx already consumed");
}

TEST_F(BindSteps, SqlCannotForgeASource) {
  const zarn_str_view column{"c", 1};
  const zarn_cell cell{ZARN_CELL_INT, 1, 0, nullptr, 0};
  ASSERT_EQ(zarn_bind_cells(db_, "real", &column, 1, &cell, 1, nullptr), ZARN_OK);
  // sql_cells puts "text:" before the value; substr(5) takes those five characters off.
  const std::string real_sql =
      sql_cells(conn(), "SELECT sql FROM sqlite_temp_master WHERE name = 'real'").at(0).substr(5);
  // Runs to the end of the statement, closing parenthesis included, which is why the cases that
  // append it write none of their own.
  const std::string token = real_sql.substr(real_sql.find("ptr="));
  struct Case {
    std::string sql;
    std::string error;
  };
  // The real source's own token is refused in main, and in temp when two columns are asked of a
  // source with one. A made-up address matches no bound source.
  const std::vector<Case> cases = {
      {"CREATE VIRTUAL TABLE main.t USING zarn_bind_rows(a, ptr=0x41414141)",
       "zarn_bind_rows: bound sources live in the temp schema only"},
      {"CREATE VIRTUAL TABLE main.t USING zarn_bind_rows(c, " + token,
       "zarn_bind_rows: bound sources live in the temp schema only"},
      {"CREATE VIRTUAL TABLE temp.t USING zarn_bind_rows(a, ptr=0x41414141)",
       "zarn_bind_rows: no bound source at ptr=0x41414141"},
      {"CREATE VIRTUAL TABLE temp.t USING zarn_bind_rows(a)", "zarn_bind_rows: missing ptr=<addr> in USING(...)"},
      {"CREATE VIRTUAL TABLE temp.t USING zarn_bind_rows(a, b, " + token,
       "zarn_bind_rows: more columns requested than backing provides"},
  };
  for (const auto& c : cases) EXPECT_EQ(run_sql(conn(), c.sql).error, c.error) << c.sql;
  EXPECT_EQ(sql_cells(conn(), "SELECT count(*) FROM sqlite_master WHERE name = 't'"), (std::vector<std::string>{"int:0"}));
}

}  // namespace
