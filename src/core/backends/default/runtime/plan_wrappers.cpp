/*
 * Adds housekeeping steps to finished plans and holds the helpers behind them. The cleanup step
 * lists the temporary tables and views with the runtime's prefixes and drops them. The clock step
 * stores the current time in temporary tables, and plan_reads_clock tells from the steps' SQL text
 * whether a plan needs it. Cleanup goes to the very front, while the clock step looks for the
 * transaction's begin and goes behind it.
 */
#include "core/backends/default/runtime/plan_wrappers.h"

#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <utility>

#include "base/sqlite_handle.h"
#include "base/temp_object_watch.h"
#include "core/backends/default/sql/quote.h"
#include "types/overload.h"

namespace zarn::runtime {
namespace {

struct TempObject {
  // The name is a copy, because SQLite's column text is valid only until the next step of the
  // statement.
  std::string name;
  // SQLite refuses DROP TABLE on a view and DROP VIEW on a table, even with IF EXISTS, so the kind
  // has to be remembered.
  bool view = false;
};

std::vector<TempObject> prefixed_temp_objects(sqlite3* db, std::span<const std::string_view> prefixes) {
  // Reads the connection's temporary schema only. Indexes and triggers are not asked for, as
  // SQLite drops them with their table.
  sqlite::StmtHandle stmt = sqlite::prepare(db,
                                            "SELECT name, type FROM sqlite_temp_master\n"
                                            "                 WHERE type IN ('table','view')");
  std::vector<TempObject> out;
  int rc;
  while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0));
    const auto* type = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 1));
    if (name == nullptr) continue;
    // Taking the length from SQLite avoids a second scan for the terminator.
    const std::string_view text(name, static_cast<std::size_t>(sqlite3_column_bytes(stmt.get(), 0)));
    const bool owned = std::any_of(prefixes.begin(), prefixes.end(),
                                   [&](std::string_view prefix) { return text.starts_with(prefix); });
    if (owned) out.push_back({std::string(text), type != nullptr && std::string_view(type) == "view"});
  }
  // The loop also ends on an error. Throwing keeps a partly read list from passing as the full
  // one.
  if (rc != SQLITE_DONE) throw sqlite::error(db, rc);
  return out;
}

}  // namespace

void drop_temp_objects_with_prefixes(sqlite3* db, std::span<const std::string_view> prefixes) {
  // Listed first, dropped after: the listing must not see its own drops.
  for (const TempObject& object : prefixed_temp_objects(db, prefixes)) {
    // The temp. qualifier keeps a table of the same name in the main database untouched, and
    // quoting lets unusual characters in a name through.
    const std::string sql = std::string(object.view ? "DROP VIEW IF EXISTS temp." : "DROP TABLE IF EXISTS temp.") +
                            sql::quote_ident(object.name) + ";";
    sqlite::exec_batch(db, sql.c_str());
  }
}

void prepend_temp_cleanup_op(std::vector<engine::Op>& steps) {
  // Nothing to drop unless a temporary object may have appeared since the
  // last drop.
  steps.insert(steps.begin(), engine::op::CallbackFn{[](sqlite3* db) {
                 sqlite::clean_temp_objects_if_changed(db, sqlite::TempObjectReader::RuntimeTables, [](sqlite3* c) {
                   drop_temp_objects_with_prefixes(c, kTempObjectPrefixes);
                 });
               }});
}

// The statement clock is dropped and filled anew on each run. The transaction clock gets a row
// only while it is empty, so two statements that find the same row share one transaction time but
// have their own statement times.
const char* const kStatementClockSql =
    "\nDROP TABLE IF EXISTS temp.__zarn_stmt_clock;\nCREATE TEMP TABLE __zarn_stmt_clock(epoch_millis INTEGER NOT "
    "NULL);\nINSERT INTO temp.__zarn_stmt_clock(epoch_millis)\nVALUES (zarn_cypher_realtime_millis());\n\nCREATE "
    "TEMP TABLE IF NOT EXISTS __zarn_tx_clock(epoch_millis INTEGER NOT NULL);\nINSERT INTO "
    "temp.__zarn_tx_clock(epoch_millis)\nSELECT zarn_cypher_realtime_millis()\nWHERE NOT EXISTS (SELECT 1 FROM "
    "temp.__zarn_tx_clock);\n";

bool sql_reads_clock(std::string_view sql) noexcept {
  // A plain substring search: a clock name inside a string literal also counts, which merely adds
  // a clock step that was not needed.
  return sql.find("__zarn_tx_clock") != std::string_view::npos ||
         sql.find("__zarn_stmt_clock") != std::string_view::npos;
}

bool plan_reads_clock(const std::vector<engine::Op>& steps) noexcept {
  namespace op = engine::op;
  return std::any_of(steps.begin(), steps.end(), [](const engine::Op& step) {
    // There is one handler for each step kind and no catch-all, so a new kind does not compile
    // until someone decides here whether its SQL can read a clock. Callback steps carry no SQL
    // text to search and answer false.
    return std::visit(types::Overload{
                          [](const op::Exec& s) { return sql_reads_clock(s.sql); },
                          [](const op::WholeGraphClear& s) { return sql_reads_clock(s.sql); },
                          [](const op::StandaloneGraphRewrite& s) { return sql_reads_clock(s.sql); },
                          [](const op::InsertSelect& s) { return sql_reads_clock(s.select_sql); },
                          [](const op::YieldSelect& s) { return sql_reads_clock(s.select_sql); },
                          [](const op::BeginDeferred&) { return false; },
                          [](const op::BeginImmediate&) { return false; },
                          [](const op::Commit&) { return false; },
                          [](const op::CreateOrTruncateBind&) { return false; },
                          [](const op::MigrateDatabase&) { return false; },
                          [](const op::VacuumDatabase&) { return false; },
                          [](const op::CallbackFn&) { return false; },
                          [](const op::CallbackFnStandaloneTx&) { return false; },
                          [](const op::BindRowsSource&) { return false; },
                          [](const op::BindRowsMaterializedSource&) { return false; },
                          [](const op::EnsureBindSource&) { return false; },
                      },
                      step);
  });
}

void insert_stmt_clock_op(std::vector<engine::Op>& steps) {
  const auto begin = std::find_if(steps.begin(), steps.end(), [](const engine::Op& step) {
    return std::holds_alternative<engine::op::BeginDeferred>(step) ||
           std::holds_alternative<engine::op::BeginImmediate>(step);
  });
  // Behind the begin step, the clock rows belong to the transaction and go away if it rolls back.
  // A plan of cleanup, begin, select becomes cleanup, begin, clock, select. Without a begin step
  // the clock goes even before the cleanup, whose prefixes do not match the clock tables.
  const auto at = begin == steps.end() ? steps.begin() : std::next(begin);
  steps.insert(at, engine::op::Exec{kStatementClockSql});
}

}  // namespace zarn::runtime
