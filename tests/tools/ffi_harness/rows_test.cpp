// Rows cursors and JSON rows through the C exports, over tables opened from
// plain SQL.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ffi/handles.h"
#include "zarn.h"

namespace {

// Each test gets its own database. Tables are built straight on its connection from SQL, so the
// cursor and JSON exports are tested without a Cypher query in between.
class RowsExportTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(zarn_open(nullptr, &db_, nullptr), ZARN_OK); }
  void TearDown() override {
    // Tables go before the database, because each was built on the connection the database opened.
    for (auto* t : tables_) zarn_table_close(t);
    zarn_close(db_);
  }
  // The handle is entered in tables_ and closed by TearDown, so a test must not close it itself.
  // No limit means all rows, while a limit of 0 means none.
  zarn_table* table(const char* sql, std::optional<std::uint64_t> limit = std::nullopt) {
    auto* t = new zarn_table{db_->rep, std::make_unique<zarn::ResultTable>(db_->rep->connection(), sql,
                                                                  std::vector<std::uint8_t>{}, limit)};
    tables_.push_back(t);
    return t;
  }
  // Gives either the JSON or "error <code>: <message>", so one comparison can check a success or a
  // failure, code and text together.
  static std::string json(zarn_table* t, int32_t parse_json = 0, std::vector<size_t> columns = {}) {
    uint8_t* ptr = nullptr;
    size_t len = 0;
    char* err = nullptr;
    const int32_t rc = zarn_table_json_rows_with_options_malloc(t, parse_json, columns.data(), columns.size(),
                                                                &ptr, &len, &err);
    if (rc != ZARN_OK) {
      std::string message = "error " + std::to_string(rc) + ": " + (err ? err : "");
      zarn_string_free(err);
      return message;
    }
    // The bytes are taken by length and copied before the buffer is given back with that same
    // length.
    std::string out(reinterpret_cast<const char*>(ptr), len);
    zarn_free(ptr, len);
    return out;
  }
  static std::string text(const zarn_cell& cell) { return std::string(reinterpret_cast<const char*>(cell.ptr), cell.len); }

  zarn_db* db_ = nullptr;
  std::vector<zarn_table*> tables_;
};

TEST_F(RowsExportTest, CellRecordLayout) {
  // C callers step through arrays of this record, so its size is pinned at compile time.
  static_assert(sizeof(zarn_cell) == 40);
  zarn_table* t = table("SELECT NULL AS n, 1 = 1, -5, 2.5, 'héllo', '' AS empty");
  ASSERT_EQ(zarn_table_column_count(t), 6u);
  const char* name = nullptr;
  size_t len = 0;
  ASSERT_EQ(zarn_table_column_name(t, 0, &name, &len), 0);
  EXPECT_EQ(std::string(name, len), "n");
  // Six columns have indexes 0 to 5, so 6 is the first one refused.
  EXPECT_EQ(zarn_table_column_name(t, 6, &name, &len), -1);
  EXPECT_EQ(zarn_table_column_name(t, 0, nullptr, &len), -1);

  zarn_rows* rows = nullptr;
  ASSERT_EQ(zarn_table_rows_open(t, &rows, nullptr), ZARN_OK);
  zarn_cell cells[6];
  size_t written = 0;
  char* err = nullptr;
  // Five cells cannot hold a row of six. The refusal does not use up the row: the next call, with
  // six cells, still receives it.
  EXPECT_EQ(zarn_rows_next(rows, cells, 5, &written, &err), ZARN_ESTATE);
  EXPECT_STREQ(err, "buffer too small for row");
  zarn_string_free(err);
  ASSERT_EQ(zarn_rows_next(rows, cells, 6, &written, nullptr), 1);
  ASSERT_EQ(written, 6u);
  EXPECT_EQ(cells[0].type, ZARN_CELL_NULL);
  // The pointer is set even for NULL and for empty text, so only the type tells the two apart.
  EXPECT_NE(cells[0].ptr, nullptr);
  EXPECT_EQ(cells[1].type, ZARN_CELL_INT);  // SQL comparisons are integers
  EXPECT_EQ(cells[2].i, -5);
  EXPECT_EQ(cells[3].type, ZARN_CELL_FLOAT);
  EXPECT_EQ(cells[3].f, 2.5);
  EXPECT_EQ(cells[4].type, ZARN_CELL_TEXT);
  EXPECT_EQ(text(cells[4]), "héllo");
  EXPECT_EQ(cells[5].type, ZARN_CELL_TEXT);
  EXPECT_EQ(cells[5].len, 0u);
  EXPECT_NE(cells[5].ptr, nullptr);
  // 1 means a row was written and 0 means the end. Asking again after the end gives 0 again, not
  // an error.
  EXPECT_EQ(zarn_rows_next(rows, cells, 6, &written, nullptr), 0);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(zarn_rows_next(rows, cells, 6, &written, nullptr), 0);
  zarn_rows_close(rows);
}

TEST_F(RowsExportTest, BatchesKeepTextValidUntilTheNextCall) {
  zarn_table* t = table("SELECT value, 'row ' || value FROM json_each('[1,2,3]')");
  zarn_rows* rows = nullptr;
  ASSERT_EQ(zarn_table_rows_open(t, &rows, nullptr), ZARN_OK);
  // Room for exactly ten rows of two columns, 10 * 2 = 20 cells.
  std::vector<zarn_cell> cells(20);
  size_t n = 0;
  size_t written = 0;
  char* err = nullptr;
  EXPECT_EQ(zarn_rows_next_batch(rows, cells.data(), cells.size(), 0, &n, &written, &err), ZARN_EARG);
  EXPECT_STREQ(err, "max_rows must be greater than zero");
  zarn_string_free(err);
  // The space is checked against max_rows, not against the rows left: three rows need only 6
  // cells, yet 19 are refused for a batch of ten.
  EXPECT_EQ(zarn_rows_next_batch(rows, cells.data(), 19, 10, &n, &written, nullptr), ZARN_ESTATE);
  // SIZE_MAX rows of two cells cannot be counted in a size_t, which is reported as a bad argument
  // and not as a small buffer.
  EXPECT_EQ(zarn_rows_next_batch(rows, cells.data(), cells.size(), SIZE_MAX, &n, &written, nullptr), ZARN_EARG);

  // The three refused calls moved nothing, so this batch still starts at the first row and holds 3
  // * 2 = 6 cells.
  ASSERT_EQ(zarn_rows_next_batch(rows, cells.data(), cells.size(), 10, &n, &written, nullptr), 1);
  ASSERT_EQ(n, 3u);
  ASSERT_EQ(written, 6u);
  for (int r = 0; r < 3; ++r) {
    EXPECT_EQ(cells[r * 2].i, r + 1);
    EXPECT_EQ(text(cells[r * 2 + 1]), "row " + std::to_string(r + 1));  // the arena grew; pointers hold
  }
  EXPECT_EQ(zarn_rows_next_batch(rows, cells.data(), cells.size(), 10, &n, &written, nullptr), 0);
  EXPECT_EQ(n, 0u);
  zarn_rows_close(rows);
}

TEST_F(RowsExportTest, JsonRowsAndRowLimits) {
  // 1e400 overflows to infinity, which JSON cannot express, so it becomes null. 1.0 keeps its
  // fraction, and the line feed is escaped.
  EXPECT_EQ(json(table("SELECT 1.0, 1e400, 'a'||char(10)||'b'")), R"([[1.0,null,"a\nb"]])");
  const char* five = "SELECT value FROM json_each('[1,2,3,4,5]')";
  zarn_table* two = table(five, 2);
  zarn_rows* rows = nullptr;
  ASSERT_EQ(zarn_table_rows_open(two, &rows, nullptr), ZARN_OK);
  zarn_cell cells[10];
  size_t n = 0;
  size_t written = 0;
  ASSERT_EQ(zarn_rows_next_batch(rows, cells, 10, 10, &n, &written, nullptr), 1);
  EXPECT_EQ(n, 2u);
  // The cursor has to be closed first, since JSON rows are refused while one is open. The JSON
  // then starts again at the first row, under the same limit of 2.
  zarn_rows_close(rows);
  EXPECT_EQ(json(two), "[[1],[2]]");
  EXPECT_EQ(json(table(five, 0)), "[]");
  // Column 0 is named as JSON text, so its object is embedded as it is and not as a quoted string.
  EXPECT_EQ(json(table(R"(SELECT '{"a":1}')"), 0, {0}), R"([[{"a":1}]])");
  EXPECT_EQ(json(table("SELECT ''"), 0, {0}), "error -4: JSON text column cannot be embedded from an empty string");
  // With parse_json on, this blob comes out as an object with its keys in sorted order: b, a goes
  // in and a, b comes out.
  EXPECT_EQ(json(table(R"(SELECT unhex('03' || hex('{"b":1,"a":2}')))"), 1), R"([[{"a":2,"b":1}]])");
}

TEST_F(RowsExportTest, JsonRowsRefusedWhileACursorIsOpen) {
  zarn_table* t = table("SELECT value FROM json_each('[1,2,3]')");
  zarn_rows* rows = nullptr;
  ASSERT_EQ(zarn_table_rows_open(t, &rows, nullptr), ZARN_OK);
  zarn_cell cell;
  size_t written = 0;
  ASSERT_EQ(zarn_rows_next(rows, &cell, 1, &written, nullptr), 1);
  EXPECT_EQ(json(t), "error -3: a rows cursor is still open on this table");
  zarn_rows* second = nullptr;
  // A second cursor is refused for the same reason as the JSON rows: a table serves one reader at
  // a time.
  EXPECT_EQ(zarn_table_rows_open(t, &second, nullptr), ZARN_ESTATE);
  ASSERT_EQ(zarn_rows_next(rows, &cell, 1, &written, nullptr), 1);
  EXPECT_EQ(cell.i, 2);  // the open cursor went on where it was
  zarn_rows_close(rows);
  EXPECT_EQ(json(t), "[[1],[2],[3]]");
}

TEST_F(RowsExportTest, ArgumentChecks) {
  char* err = nullptr;
  uint8_t* ptr = nullptr;
  size_t len = 0;
  zarn_table* t = table("SELECT 1");
  // A null column list is wrong only together with a count; the json helper passes a count of 0
  // and is accepted.
  EXPECT_EQ(zarn_table_json_rows_with_options_malloc(t, 0, nullptr, 1, &ptr, &len, &err), ZARN_EARG);
  EXPECT_STREQ(err, "json_text_columns is null with non-zero count");
  zarn_string_free(err);
  EXPECT_EQ(zarn_table_json_rows_malloc(nullptr, 0, &ptr, &len, nullptr), ZARN_EARG);
  EXPECT_EQ(zarn_table_rows_open(t, nullptr, nullptr), ZARN_EARG);
  EXPECT_EQ(zarn_table_column_count(nullptr), 0u);
  // Both close functions must take null without crashing; there is no status to check.
  zarn_rows_close(nullptr);
  zarn_table_close(nullptr);
}

}  // namespace
