#pragma once
// Result tables and the passes that read them.
//
// A ResultTable holds the prepared SELECT of one yielded table, not yet
// stepped. Every reader (rows cursors, JSON rows, the run calls) reads it
// through a RowsCursor: one pass from the first row, at most row_limit rows
// (a limit of 0 never steps the statement), the statement reset when the pass
// ends. A live table has one statement, so one pass at a time; a
// materialised table keeps copies of its rows and serves any number.
//
// REQUIRES: the connection outlives the table, and the table its cursors.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/engine_error.h"
#include "base/sqlite_handle.h"
#include "core/prepared_statements.h"
#include "types/result_value.h"
#include "types/stored_cell.h"

struct sqlite3;

namespace zarn {

class ResultTable {
 public:
  // Prepares sql on the connection and reads its column names; column_flags
  // is padded with 0 or cut to the column count. Throws EngineError (Sqlite).
  ResultTable(sqlite3* db, std::string_view sql, std::vector<std::uint8_t> column_flags,
              std::optional<std::uint64_t> row_limit);
  // Reads a statement already prepared on db (one lent by the connection's
  // kept statements, handed back when the table no longer needs it), with
  // `parameters` bound to its ?1..?N. Throws EngineError (Sqlite) when they
  // do not bind.
  ResultTable(sqlite3* db, LeasedStatement stmt, std::vector<std::uint8_t> column_flags,
              std::optional<std::uint64_t> row_limit, std::vector<types::StoredCell> parameters = {});

  ResultTable(const ResultTable&) = delete;
  ResultTable& operator=(const ResultTable&) = delete;

  const std::vector<std::string>& columns() const noexcept { return columns_; }
  const std::vector<std::uint8_t>& column_flags() const noexcept { return column_flags_; }
  std::size_t column_count() const noexcept { return columns_.size(); }
  std::optional<std::uint64_t> row_limit() const noexcept { return row_limit_; }

  // True while a pass holds the table's one statement.
  bool pass_in_progress() const noexcept { return pass_open_; }
  // True once a pass has read every row, or the rows are kept.
  bool read_through() const noexcept { return read_through_ || rows_.has_value(); }

  // Follows the table while it lives: expired once the table is destroyed.
  std::weak_ptr<ResultTable* const> watch() const noexcept { return self_; }

  // Reads the rows now, in one pass, and keeps copies; the statement is
  // released. Later passes no longer depend on what the statement read
  // (temporary tables that are about to go). A pass in progress keeps its
  // place: the rows are read by a fresh copy of the statement. A failing
  // read is thrown, and kept: every later pass yields the rows read before
  // it and then throws it.
  void materialize();

 private:
  friend class RowsCursor;

  sqlite3* db_;
  LeasedStatement stmt_;  // null once materialised
  std::vector<std::string> columns_;
  std::vector<std::uint8_t> column_flags_;
  std::optional<std::uint64_t> row_limit_;
  std::vector<types::StoredCell> parameters_;  // bound to the statement's ?1..?N
  std::optional<std::vector<std::vector<types::StoredCell>>> rows_;  // when materialised
  std::optional<EngineError> failure_;  // ended the materialising read
  bool pass_open_ = false;
  bool read_through_ = false;
  std::shared_ptr<ResultTable* const> self_;
};

// One pass over a table. Throws EngineError (Message) when the table's statement is
// already held by another pass.
class RowsCursor {
 public:
  explicit RowsCursor(ResultTable& table);
  ~RowsCursor();
  RowsCursor(const RowsCursor&) = delete;
  RowsCursor& operator=(const RowsCursor&) = delete;

  // The next row's values, or null at the end (and at every call after it).
  // The values may borrow from the row: valid until the next call. Throws
  // EngineError (Sqlite) when stepping fails; the pass then ends and later calls
  // report the end.
  const std::vector<types::ResultValue>* next();

 private:
  void finish() noexcept;

  ResultTable* table_;
  bool active_;
  std::optional<std::uint64_t> remaining_;
  std::size_t next_row_ = 0;  // rows yielded so far: the place in a materialised table
  std::vector<types::ResultValue> values_;
};

}  // namespace zarn
