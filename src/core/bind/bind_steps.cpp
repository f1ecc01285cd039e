/*
 * Makes bound rows readable from SQL as temporary tables and removes those tables afterwards. One
 * step creates a table over the live rows through a bind module; the other copies every cell into
 * an ordinary temporary table. Each step adds a StreamSource once its table is ready, and
 * drop_stream_sources later works through that list backwards.
 */
#include "core/bind/bind_steps.h"

#include <sqlite3.h>

#include <algorithm>

#include <fmt/format.h>

#include "base/engine_error.h"
#include "base/sqlite_handle.h"
#include "core/backends/default/sql/quote.h"
#include "core/bind/temp_objects.h"
#include "types/sqlite_cell.h"

namespace zarn::bind {
namespace {

constexpr std::size_t kMaxMaterializeParameters = 999;

// The rows may have more columns than the step names; the copying step then reads just the leading
// ones, by position.
const engine::BoundRows& checked_step_rows(const engine::SharedBoundRows& rows, const std::vector<std::string>& columns) {
  if (!rows || rows->columns().size() < columns.size())
    throw internal_error("bind step rows do not provide the step's columns");
  return *rows;
}

std::string quoted_column_list(const std::vector<std::string>& names, std::string_view suffix) {
  std::string out;
  for (const auto& name : names) out += (out.empty() ? "" : ", ") + sql::quote_ident(name) + std::string(suffix);
  return out;
}

void insert_materialized_rows(sqlite3* db, const std::string& table, const std::vector<std::string>& columns,
                 const engine::BoundRows& rows) {
  const std::size_t width = columns.size();
  // Callers refuse an empty column list, so the width is never 0. Two columns give 499 rows per
  // statement, so 1200 rows go in as 499, 499 and 202. A row wider than the limit still gets a
  // statement of its own.
  const std::size_t chunk = std::max<std::size_t>(kMaxMaterializeParameters / width, 1);
  std::string group = "(";
  for (std::size_t c = 0; c < width; ++c) group += c ? ", ?" : "?";
  group += ")";
  const std::string head = fmt::format("INSERT INTO temp.{}({}) VALUES ", table, quoted_column_list(columns, ""));
  const std::uint64_t total = rows.row_count();
  for (std::uint64_t first = 0; first < total; first += chunk) {
    const std::uint64_t count = std::min<std::uint64_t>(chunk, total - first);
    std::string sql = head;
    for (std::uint64_t r = 0; r < count; ++r) sql += (r ? ", " : "") + group;
    sql += ";";
    const sqlite::StmtHandle stmt = sqlite::prepare(db, sql);
    if (static_cast<std::uint64_t>(sqlite3_bind_parameter_count(stmt.get())) != count * width)
      throw internal_error("materialised bind insert has the wrong parameter count");
    // SQLite numbers parameters from 1, and the index runs on across rows in the same order as the
    // placeholder groups.
    int index = 1;
    for (std::uint64_t r = first; r < first + count; ++r)
      for (std::size_t c = 0; c < width; ++c)
        sqlite::check(db, types::bind_stored_cell(stmt.get(), index++, rows.cell(r, c)));
    const int rc = sqlite3_step(stmt.get());
    if (rc != SQLITE_DONE) throw sqlite::error(db, rc);
  }
}

}  // namespace

void bind_rows_source_step(sqlite3* db, BindModules& modules, std::vector<StreamSource>& sources,
                           const engine::op::BindRowsSource& step) {
  if (step.columns.empty()) throw internal_error("a bound row source needs at least one column");
  // Called for its check alone, so unsuitable rows are refused before a table is created.
  checked_step_rows(step.rows, step.columns);
  create_bound_table(db, modules, BindModule::Rows, step.name, step.columns, step.rows);
  sources.push_back(StreamSource{step.name, step.rows, false});
}

void bind_rows_materialized_step(sqlite3* db, std::vector<StreamSource>& sources,
                                 const engine::op::BindRowsMaterializedSource& step) {
  if (step.columns.empty()) throw internal_error("a bound row source needs at least one column");
  const engine::BoundRows& rows = checked_step_rows(step.rows, step.columns);
  const std::string table = sql::quote_ident(step.name);
  drop_temp_object(db, step.name);
  try {
    // BLOB affinity makes SQLite store each value in the type it was bound with, without
    // converting it.
    sqlite::exec_batch(db, fmt::format("CREATE TEMP TABLE temp.{}({});", table, quoted_column_list(step.columns, " BLOB")).c_str());
    insert_materialized_rows(db, table, step.columns, rows);
  } catch (...) {
    // The half-filled table is not yet in `sources`, so drop_stream_sources would not find it; it
    // has to be dropped here.
    try {
      drop_temp_object(db, step.name);
    } catch (...) {  // the step's own failure is the one reported
    }
    throw;
  }
  sources.push_back(StreamSource{step.name, step.rows, true});
}

void drop_stream_sources(sqlite3* db, const BindModules& modules, std::vector<StreamSource>& sources) noexcept {
  // The list is emptied before any drop, so a second call finds nothing to do.
  std::vector<StreamSource> created = std::exchange(sources, {});
  for (auto it = created.rbegin(); it != created.rend(); ++it) {
    try {
      // A materialized table is dropped by name alone. A module table goes only if
      // bound_table_reads confirms that the name still belongs to these rows.
      if (it->materialized || bound_table_reads(db, modules, it->name, it->rows.get())) drop_temp_object(db, it->name);
    } catch (...) {  // a table still read by a live result stays; its rows stay with it
    }
  }
}

}  // namespace zarn::bind
