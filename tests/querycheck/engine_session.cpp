/*
 * Runs statements through the engine's C interface and turns the tables it returns into answers
 * made of canonical texts. A statement sets the switches of its route, starts a stream on the open
 * transaction or else on the database, and reads that stream to its end before the switches are
 * cleared. Failures become the answer's error text, and take_error() both frees the engine's
 * message and notes when it speaks of memory. A Database owns its handle, its transaction and its
 * savepoints, and gives them back in the reverse order.
 */
#include "engine_session.h"

#include <cstdlib>
#include <ctime>
#include <stdexcept>

#include "zarn.h"

namespace querycheck {
namespace {

// route_name() spells out these names again, so the two places must change together.
constexpr const char* kReadFastPathSwitch = "ZARN_READ_FAST_PATH";
constexpr const char* kWriteSwitch = "ZARN_SMALL_WRITE_FAST_PATH";

// Sets the route's switches for one statement; the engine reads them once
// per statement. The checker owns the environment, so "unset" is the default.
class RouteSwitches {
 public:
  // The environment belongs to the whole process, so two of these must not overlap: the first one
  // destroyed would clear the switches of the other.
  explicit RouteSwitches(Route route) {
    if (route == Route::StagedReads) setenv(kReadFastPathSwitch, "0", 1);
    if (route == Route::NoWriteShortcuts) setenv(kWriteSwitch, "0", 1);
  }
  // Clears both switches whichever was set, so each statement starts from the defaults.
  ~RouteSwitches() {
    unsetenv(kReadFastPathSwitch);
    unsetenv(kWriteSwitch);
  }
  RouteSwitches(const RouteSwitches&) = delete;
  RouteSwitches& operator=(const RouteSwitches&) = delete;
};

// Set once and not reset, since the memory stays taken for the rest of the process.
bool out_of_memory_seen = false;

// Copies the message before freeing it, so the caller's pointer must not be used afterwards.
// Callers that drop the text still call this, for the freeing and for the memory flag.
std::string take_error(char* err) {
  std::string message = err != nullptr ? err : "(no message)";
  zarn_string_free(err);
  if (message.find("out of memory") != std::string::npos || message.find("Out of memory") != std::string::npos) {
    out_of_memory_seen = true;
  }
  return message;
}

// Each cell gets a typed and a numeric text, which can differ only for numbers and JSON: integer 1
// and float 1.0 differ as typed and agree as numeric. Text is quoted, so the string null does not
// equal a NULL. The texts are copies and outlive the row's buffers.
Cell cell_of(const zarn_cell& c) {
  const std::string_view bytes(reinterpret_cast<const char*>(c.ptr), c.len);
  switch (c.type) {
    case ZARN_CELL_NULL: return {"null", "null"};
    case ZARN_CELL_BOOL: return {c.i != 0 ? "true" : "false", c.i != 0 ? "true" : "false"};
    case ZARN_CELL_INT: return {canonical_integer(c.i, NumberMode::Typed), canonical_integer(c.i, NumberMode::Numeric)};
    case ZARN_CELL_FLOAT: return {canonical_float(c.f, NumberMode::Typed), canonical_float(c.f, NumberMode::Numeric)};
    case ZARN_CELL_TEXT: return {quoted_text(bytes), quoted_text(bytes)};
    case ZARN_CELL_JSON:
      return {canonical_json(bytes, NumberMode::Typed), canonical_json(bytes, NumberMode::Numeric)};
    // Keeps the type's number, so that two different unknown types do not compare as equal.
    default: return {"<cell type " + std::to_string(c.type) + ">", "<cell type " + std::to_string(c.type) + ">"};
  }
}

// Reads one table's columns and rows into the answer.
bool read_table(zarn_table* table, Answer& answer) {
  const std::size_t width = zarn_table_column_count(table);
  for (std::size_t c = 0; c < width; ++c) {
    const char* name = nullptr;
    std::size_t len = 0;
    zarn_table_column_name(table, c, &name, &len);
    // Built from pointer and length, so the name need not end in a zero byte.
    answer.columns.emplace_back(name, len);
  }
  char* err = nullptr;
  zarn_rows* rows = nullptr;
  if (zarn_table_rows_open(table, &rows, &err) != ZARN_OK) {
    answer.error = take_error(err);
    return false;
  }
  // A table without columns still gets one cell, so the call below has a real buffer to point at.
  std::vector<zarn_cell> cells(width == 0 ? 1 : width);
  while (true) {
    std::size_t written = 0;
    // Negative is an error, 0 the end and anything above a row. After an error the rows read so
    // far stay in the answer, which is not marked ok.
    const int32_t rc = zarn_rows_next(rows, cells.data(), cells.size(), &written, &err);
    if (rc < 0) {
      answer.error = take_error(err);
      zarn_rows_close(rows);
      return false;
    }
    if (rc == 0) break;
    Row row;
    // Converted at once, because the next call writes into the same cells.
    for (std::size_t c = 0; c < width; ++c) row.push_back(cell_of(cells[c]));
    answer.rows.push_back(std::move(row));
  }
  zarn_rows_close(rows);
  return true;
}

}  // namespace

const char* route_name(Route route) {
  switch (route) {
    case Route::Default: return "default";
    case Route::StagedReads: return "ZARN_READ_FAST_PATH=0";
    case Route::NoWriteShortcuts: return "ZARN_SMALL_WRITE_FAST_PATH=0";
  }
  return "?";
}

const std::vector<Route>& all_routes() {
  // The order matters: read_query() takes the first answer as the one to judge the query by, which
  // makes it the default route's.
  static const std::vector<Route> routes = {Route::Default, Route::StagedReads, Route::NoWriteShortcuts};
  return routes;
}

// The texts must already be canonical, a string with its quotes for instance, since they are used
// unchanged for both comparisons. The answer has no column names.
Answer rows_answer(const std::vector<std::vector<std::string>>& rows) {
  Answer answer;
  answer.ok = true;
  for (const auto& row : rows) {
    Row cells;
    for (const std::string& text : row) cells.push_back(Cell{text, text});
    answer.rows.push_back(std::move(cells));
  }
  return answer;
}

bool engine_ran_out_of_memory() { return out_of_memory_seen; }

// Without a line break find() gives npos, and the whole message is returned.
std::string first_line(const std::string& message) { return message.substr(0, message.find('\n')); }

std::string Answer::render(std::size_t max_rows) const {
  if (!ok) return "error: " + first_line(error);
  std::string text;
  for (std::size_t r = 0; r < rows.size() && r < max_rows; ++r) {
    text += "  [";
    for (std::size_t c = 0; c < rows[r].size(); ++c) text += (c > 0 ? ", " : "") + rows[r][c].typed;
    text += "]\n";
  }
  // Gives the total and not the remainder: 10 rows with a limit of 3 show three rows and then "...
  // 10 rows".
  if (rows.size() > max_rows) text += "  ... " + std::to_string(rows.size()) + " rows\n";
  if (rows.empty()) text += "  (no rows)\n";
  return text;
}

// A failed open throws, so a Database that exists has an open handle.
Database::Database() {
  char* err = nullptr;
  if (zarn_open(":memory:", &db_, &err) != ZARN_OK) throw std::runtime_error("zarn_open: " + take_error(err));
}

Database::Database(const std::string& path) {
  char* err = nullptr;
  if (zarn_open(path.c_str(), &db_, &err) != ZARN_OK) throw std::runtime_error("zarn_open: " + take_error(err));
}

Database::~Database() {
  // A transaction still open is rolled back before the database closes under it, and its error
  // text is dropped.
  if (tx_ != nullptr) end(false);
  zarn_close(db_);
}

// Adds up the SQL length of every statement in every step of every plan. It gives -1 when the
// statement cannot be explained, which keeps that apart from a plan of 0 bytes.
long long Database::planned_sql_bytes(const std::string& statement, Route route) {
  RouteSwitches switches(route);
  char* err = nullptr;
  zarn_explain_trace* trace = nullptr;
  if (zarn_explain(db_, statement.c_str(), &trace, &err) != ZARN_OK) {
    take_error(err);
    return -1;
  }
  long long bytes = 0;
  for (std::size_t plan = 0; plan < zarn_explain_trace_plan_count(trace); ++plan) {
    for (std::size_t step = 0; step < zarn_explain_trace_step_count(trace, plan); ++step) {
      for (std::size_t s = 0; s < zarn_explain_trace_statement_count(trace, plan, step); ++s) {
        zarn_explain_statement_meta meta;
        if (zarn_explain_trace_statement_meta(trace, plan, step, s, &meta) == 0) bytes += static_cast<long long>(meta.sql_len);
      }
    }
  }
  zarn_explain_trace_close(trace);
  return bytes;
}

Answer Database::run(const std::string& statement, Route route, const std::string& rows_json, bool last_table) {
  // The time covers reading all rows as well as starting the statement, and failed statements are
  // timed too.
  const std::clock_t started = std::clock();
  Answer answer = run_untimed(statement, route, rows_json, last_table);
  answer.cpu_seconds = static_cast<double>(std::clock() - started) / CLOCKS_PER_SEC;
  return answer;
}

namespace {

// The tables of a started statement stream: the first is read, or each in
// turn when the last is the answer; `next` and `close` are the stream kind's.
template <class Stream, class Next, class Close>
Answer read_tables(Stream* stream, Next next, Close close, bool last_table) {
  Answer answer;
  char* err = nullptr;
  bool first = true;
  while (true) {
    zarn_table* table = nullptr;
    int32_t has_table = 0;
    if (next(stream, &table, &has_table, &err) != ZARN_OK) {
      answer.error = take_error(err);
      close(stream);
      return answer;
    }
    if (has_table == 0) break;
    // Drops the previous table, so that only the last one is left when the stream ends.
    if (last_table) answer = Answer{};
    // Tables after the first are skipped when the first is the answer, but the stream is still
    // followed to its end, so an error in a later part of the statement is not missed.
    const bool read = first || last_table ? read_table(table, answer) : true;
    zarn_table_close(table);
    if (!read) {
      close(stream);
      return answer;
    }
    first = false;
  }
  close(stream);
  // Set only here, after the stream has ended without an error.
  answer.ok = true;
  return answer;
}

}  // namespace

Answer Database::run_untimed(const std::string& statement, Route route, const std::string& rows_json,
                             bool last_table) {
  // Declared first, so it is destroyed last, after the tables have been read.
  RouteSwitches switches(route);
  Answer answer;
  char* err = nullptr;
  zarn_query_params* params = nullptr;
  if (!rows_json.empty()) {
    params = zarn_query_params_new();
    if (zarn_query_params_set_json(params, "rows", 4, rows_json.data(), rows_json.size(), &err) != ZARN_OK) {
      answer.error = take_error(err);
      zarn_query_params_free(params);
      return answer;
    }
  }
  const zarn_exec_options options{0, 0, params};
  // Without parameters the engine gets a null pointer in place of the options.
  const zarn_exec_options* given = params ? &options : nullptr;
  int32_t started = ZARN_OK;
  if (tx_ != nullptr) {
    zarn_tx_stream* stream = nullptr;
    started = zarn_tx_exec_start_with_options(tx_, statement.c_str(), given, &stream, &err);
    zarn_query_params_free(params);  // the statement keeps its values
    if (started == ZARN_OK) return read_tables(stream, zarn_stream_tx_next_table, zarn_exec_tx_close, last_table);
  } else {
    zarn_stream* stream = nullptr;
    started = zarn_exec_start_with_options(db_, statement.c_str(), given, &stream, &err);
    zarn_query_params_free(params);
    if (started == ZARN_OK) return read_tables(stream, zarn_stream_next_table, zarn_exec_close, last_table);
  }
  // Reached only when the statement did not start; a started one has returned above.
  answer.error = take_error(err);
  return answer;
}

// An empty string means success, here and in the three methods below. With a transaction already
// open this does nothing and succeeds.
std::string Database::begin() {
  char* err = nullptr;
  if (tx_ == nullptr && zarn_tx_begin(db_, &tx_, &err) != ZARN_OK) return take_error(err);
  return "";
}

std::string Database::savepoint(const std::string& name) {
  char* err = nullptr;
  zarn_sp* sp = nullptr;
  if (tx_ == nullptr) return "no transaction";
  if (zarn_tx_savepoint_named(tx_, name.c_str(), &sp, &err) != ZARN_OK) return take_error(err);
  // The handle is kept until end(), even after a rollback to this savepoint.
  savepoints_.push_back(sp);
  return "";
}

std::string Database::rollback_to(const std::string& name) {
  char* err = nullptr;
  if (tx_ == nullptr) return "no transaction";
  if (zarn_tx_rollback_to(tx_, name.c_str(), &err) != ZARN_OK) return take_error(err);
  return "";
}

// The savepoints are closed first, while their transaction still exists.
std::string Database::end(bool commit) {
  for (zarn_sp* sp : savepoints_) zarn_sp_close(sp);
  savepoints_.clear();
  if (tx_ == nullptr) return "no transaction";
  zarn_tx* tx = tx_;
  // Cleared before the commit, so even a failed one leaves no transaction behind and later
  // statements run on the database itself.
  tx_ = nullptr;
  char* err = nullptr;
  if ((commit ? zarn_tx_commit(tx, &err) : zarn_tx_rollback(tx, &err)) != ZARN_OK) return take_error(err);
  return "";
}

}  // namespace querycheck
