/*
 * Reads the rows of a prepared SELECT, either live from the statement or from copies kept by
 * materialize(). A RowsCursor on a live table claims the statement by setting pass_open_, steps it
 * once per next(), and gives it back through finish(). Once rows_ is set the statement is gone,
 * and cursors index into the kept rows instead. A cursor checks rows_ anew at each next(), so a
 * table can be materialised in the middle of a pass.
 */
#include "core/result_table.h"

#include <sqlite3.h>

#include <new>
#include <utility>

#include "base/engine_error.h"
#include "types/overload.h"
#include "types/sqlite_cell.h"

namespace zarn {
namespace {

// An owned copy of a result cell. Text is copied as SQLite holds it, without
// the UTF-8 check of the codec: the reader decides what to do with it.
types::StoredCell copy_cell(sqlite3_stmt* stmt, int column) {
  // The reference borrows SQLite's column memory, which the next step or reset invalidates, so
  // text and blob bytes are copied into strings here.
  const types::StoredCellRef ref = types::stored_cell_ref(stmt, column);
  return std::visit(types::Overload{
                        [](std::monostate) -> types::StoredCell { return std::monostate{}; },
                        [](std::int64_t v) -> types::StoredCell { return v; },
                        [](double v) -> types::StoredCell { return v; },
                        [](types::CellTextRef t) -> types::StoredCell { return types::CellText{std::string(t.bytes)}; },
                        [](types::CellBlobRef b) -> types::StoredCell { return types::CellBlob{std::string(b.bytes)}; },
                    },
                    ref);
}

// The table's SELECT takes exactly the parameters it was given.
void check_parameter_count(sqlite3_stmt* stmt, std::size_t given) {
  // SQLite reports the highest parameter index, not the number of places used: a statement that
  // mentions only ?3 needs 3 values.
  const int params = sqlite3_bind_parameter_count(stmt);
  if (static_cast<std::size_t>(params) != given) {
    throw sqlite_error(SQLITE_RANGE, "Wrong number of parameters passed to query. Got " + std::to_string(given) +
                                        ", needed " + std::to_string(params));
  }
}

void bind_parameters(sqlite3* db, sqlite3_stmt* stmt, const std::vector<types::StoredCell>& parameters) {
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    // SQLite numbers parameters from 1, so parameters[0] is bound to ?1.
    const int rc = types::bind_stored_cell(stmt, static_cast<int>(i + 1), parameters[i]);
    if (rc != SQLITE_OK) throw sqlite::error(db, rc);
  }
}

}  // namespace

ResultTable::ResultTable(sqlite3* db, std::string_view sql, std::vector<std::uint8_t> column_flags,
                         std::optional<std::uint64_t> row_limit)
    : ResultTable(db, LeasedStatement(sqlite::prepare(db, sql)), std::move(column_flags), row_limit) {}

ResultTable::ResultTable(sqlite3* db, LeasedStatement stmt, std::vector<std::uint8_t> column_flags,
                         std::optional<std::uint64_t> row_limit, std::vector<types::StoredCell> parameters)
    : db_(db),
      stmt_(std::move(stmt)),
      column_flags_(std::move(column_flags)),
      row_limit_(row_limit),
      parameters_(std::move(parameters)),
      self_(std::make_shared<ResultTable* const>(this)) {
  // The values stay in parameters_ after binding because materialize() may have to bind them again
  // to a second statement.
  if (!parameters_.empty()) bind_parameters(db_, stmt_.get(), parameters_);
  const int count = sqlite3_column_count(stmt_.get());
  columns_.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const char* name = sqlite3_column_name(stmt_.get(), i);
    // SQLite returns a null name only when it runs out of memory for it.
    if (name == nullptr) throw std::bad_alloc();
    columns_.emplace_back(name);
  }
  column_flags_.resize(columns_.size(), 0);
}

void ResultTable::materialize() {
  // A repeated call reads nothing: it returns, or throws the kept failure again.
  if (rows_) {
    if (failure_) throw *failure_;
    return;
  }
  // A pass in progress holds the table's statement at its place.
  sqlite::StmtHandle fresh;
  if (pass_open_) {
    // sqlite3_sql gives the text with its placeholders, not the bound values, hence the new
    // binding.
    fresh = sqlite::prepare(db_, sqlite3_sql(stmt_.get()));
    bind_parameters(db_, fresh.get(), parameters_);
  }
  sqlite3_stmt* stmt = pass_open_ ? fresh.get() : stmt_.get();
  std::vector<std::vector<types::StoredCell>> rows;
  const int width = static_cast<int>(columns_.size());
  try {
    // An unset limit differs from 0, so unlimited tables are checked as well. With a limit of 0
    // nothing is stepped and a wrong count goes unreported, as in RowsCursor.
    if (row_limit_ != std::uint64_t{0}) check_parameter_count(stmt, parameters_.size());
    // A limit of 2 stops after the second row without stepping for a third.
    while (!row_limit_ || rows.size() < *row_limit_) {
      const int rc = sqlite3_step(stmt);
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) throw sqlite::error(db_, rc);
      auto& row = rows.emplace_back();
      row.reserve(columns_.size());
      for (int c = 0; c < width; ++c) row.push_back(copy_cell(stmt, c));
    }
  } catch (const EngineError& failure) {
    // Kept rather than thrown at once, so that the rows read so far are stored and the statement
    // released first.
    failure_ = failure;
  }
  sqlite3_reset(stmt);
  rows_ = std::move(rows);
  // Must follow the reset above, since stmt may point to this very statement. A cursor in mid-pass
  // loses its claim here and goes on from rows_.
  stmt_.reset();
  pass_open_ = false;
  if (failure_) throw *failure_;
}

RowsCursor::RowsCursor(ResultTable& table)
    : table_(&table), active_(table.row_limit_ != std::uint64_t{0}), remaining_(table.row_limit_) {
  if (!active_ || table.rows_) return;
  // A throwing constructor runs no destructor, so the claim of the other cursor stays intact. The
  // count is checked before pass_open_ is set for the same reason: a failure leaves the table
  // free.
  if (table.pass_open_) throw message_error("a rows cursor is still open on this table");
  check_parameter_count(table.stmt_.get(), table.parameters_.size());
  table.pass_open_ = true;
}

RowsCursor::~RowsCursor() { finish(); }

void RowsCursor::finish() noexcept {
  if (!active_) return;
  active_ = false;
  // If the table was materialised during this pass, its statement is already released and must not
  // be reset.
  if (table_->rows_ || !table_->pass_open_) return;
  sqlite3_reset(table_->stmt_.get());
  table_->pass_open_ = false;
}

const std::vector<types::ResultValue>* RowsCursor::next() {
  // An unset limit never equals 0. Ending at the limit does not set read_through_, even if no
  // further row exists.
  if (!active_ || remaining_ == std::uint64_t{0}) {
    finish();
    return nullptr;
  }
  const std::size_t width = table_->columns_.size();
  values_.clear();
  if (const auto& rows = table_->rows_) {
    if (next_row_ >= rows->size()) {
      // Ending the pass before the throw makes the failure appear once per cursor; later calls
      // return null.
      finish();
      if (table_->failure_) throw *table_->failure_;
      return nullptr;
    }
    for (const auto& cell : (*rows)[next_row_])
      values_.push_back(types::result_value_from_cell(types::stored_cell_as_ref(cell)));
  } else {
    sqlite3_stmt* stmt = table_->stmt_.get();
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE) {
      table_->read_through_ = true;
      finish();
      return nullptr;
    }
    if (rc != SQLITE_ROW) {
      // Stepping again would restart the statement; the pass ends here.
      EngineError failure = sqlite::error(table_->db_, rc);
      finish();
      throw failure;
    }
    for (std::size_t c = 0; c < width; ++c)
      values_.push_back(types::result_value_from_column(stmt, static_cast<int>(c)));
  }
  // Counted in live passes too: after 3 live rows, a table materialised in between continues at
  // kept row index 3.
  ++next_row_;
  if (remaining_) --*remaining_;
  return &values_;
}

}  // namespace zarn
