/*
 * Carries out one engine step by visiting the Op variant and turning each alternative into SQL or
 * a callback on the connection. The tx_open flag links successive calls: a begin step sets it, a
 * commit clears it, and the clear, rewrite, vacuum and standalone-callback branches read it
 * together with in_tx to choose what they do. Steps that need migration context or the streaming
 * executor throw an internal error. Whatever a branch throws reaches one handler, which calls
 * rollback_on_error before passing the exception on.
 */
#include "core/apply_op.h"

#include <string>

#include "base/engine_error.h"
#include "base/sqlite_handle.h"
#include "core/backends/default/connection.h"
#include "core/backends/default/transaction_scope.h"
#include "core/bind/temp_objects.h"
#include "core/engine/sql_batch.h"
#include "core/plan_transaction.h"
#include "core/prepared_statements.h"
#include "types/overload.h"

namespace zarn {
namespace {

namespace op = engine::op;
using engine::bind_table_create_sql;
using engine::insert_select_sql;
using engine::run_sql_batch;

constexpr const char* kVacuumInTransaction = "VACUUM DATABASE cannot run inside an open transaction";

void run_transaction_statement(sqlite3* db, const char* sql, PreparedStatements* kept) {
  if (kept != nullptr) kept->run(sql);
  else sqlite::exec_batch(db, sql);
}

// The flag is set only after the statement has succeeded, so a BEGIN that throws leaves tx_open as
// it was for the error handler.
void begin(sqlite3* db, const char* sql, bool& tx_open, bool in_tx, PreparedStatements* kept) {
  if (in_tx) return;
  run_transaction_statement(db, sql, kept);
  tx_open = true;
}

// An absent SQL text means there is nothing to run, and the step then succeeds without touching
// the database.
void run_optional_batch(sqlite3* db, const std::optional<std::string>& sql) {
  if (sql) sqlite::exec_batch(db, sql->c_str());
}

}  // namespace

void apply_op_nonyield(sqlite3* db, const engine::Op& step, bool& tx_open, bool in_tx, PreparedStatements* kept) {
  try {
    std::visit(
        types::Overload{
            [&](const op::BeginDeferred&) { begin(db, "BEGIN", tx_open, in_tx, kept); },
            [&](const op::BeginImmediate&) { begin(db, "BEGIN IMMEDIATE", tx_open, in_tx, kept); },
            [&](const op::Commit&) {
              if (in_tx || !tx_open) return;
              // If COMMIT throws, tx_open is still true when the handler runs, so
              // rollback_on_error is told about the transaction that did not commit.
              run_transaction_statement(db, "COMMIT", kept);
              // Committed: a leftover clock table must not turn that into a
              // reported failure; the next begin recreates it anyway.
              tx_open = false;
              backend::ignoring_failures([&] { drop_tx_clock(db); });
            },
            [&](const op::CreateOrTruncateBind& s) { run_optional_batch(db, bind_table_create_sql(s.table)); },
            [&](const op::InsertSelect& s) { run_optional_batch(db, insert_select_sql(s.into, s.select_sql)); },
            [&](const op::Exec& s) { run_sql_batch(db, s.sql); },
            [&](const op::WholeGraphClear& s) {
              if (in_tx || tx_open) run_sql_batch(db, s.sql);
              else run_batch_without_foreign_keys(db, s.sql);
            },
            [&](const op::StandaloneGraphRewrite& s) {
              if (in_tx || tx_open) run_sql_batch(db, s.sql);
              else run_batch_without_foreign_keys(db, s.sql);
            },
            [&](const op::MigrateDatabase&) {
              throw internal_error("apply_op_nonyield: MigrateDatabase requires Zarn migration context");
            },
            [&](const op::VacuumDatabase&) {
              // The connection itself is asked as well as the two flags, which also covers a
              // transaction that neither flag reports.
              if (in_tx || tx_open || backend::in_transaction(db)) throw message_error(kVacuumInTransaction);
              // In WAL mode VACUUM writes the rebuilt database through the log; the TRUNCATE
              // checkpoint then moves it into the main file and cuts the log to zero bytes.
              sqlite::exec_batch(db, "VACUUM; PRAGMA wal_checkpoint(TRUNCATE);");
            },
            [&](const op::YieldSelect&) {
              throw internal_error("apply_op_nonyield: YieldSelect not supported here");
            },
            [&](const op::CallbackFn& s) { s.f(db); },
            [&](const op::CallbackFnStandaloneTx& s) {
              // Without an open transaction of the stream's own the callback is skipped silently,
              // not reported as an error.
              if (!in_tx && tx_open) s.f(db);
            },
            [&](const op::BindRowsSource&) {
              throw internal_error("BindRowsSource requires the streaming executor");
            },
            [&](const op::BindRowsMaterializedSource&) {
              throw internal_error("BindRowsSource requires the streaming executor");
            },
            [&](const op::EnsureBindSource& s) { bind::ensure_bind_source(db, s.name); },
        },
        step);
  } catch (...) {
    rollback_on_error(db, tx_open, in_tx);
    throw;
  }
}

}  // namespace zarn
