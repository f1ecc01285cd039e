/*
 * Ends a plan's own transaction after a failure, and runs a batch in a separate transaction with
 * foreign keys switched off around it.
 */
#include "core/plan_transaction.h"

#include <exception>

#include "base/sqlite_handle.h"
#include "base/temp_object_watch.h"
#include "core/backends/default/transaction_scope.h"
#include "core/engine/sql_batch.h"

namespace zarn {

void drop_tx_clock(sqlite3* db) {
  sqlite::clean_temp_objects_if_changed(db, sqlite::TempObjectReader::TransactionClock, [](sqlite3* c) {
    sqlite::exec_batch(c, "DROP TABLE IF EXISTS temp.__zarn_tx_clock;");
  });
}

void rollback_on_error(sqlite3* db, bool& tx_open, bool in_tx) noexcept {
  if (in_tx || !tx_open) return;
  // Guarded separately, so a failed ROLLBACK does not keep the clock from being dropped.
  backend::ignoring_failures([&] { sqlite::exec_batch(db, "ROLLBACK"); });
  backend::ignoring_failures([&] { drop_tx_clock(db); });
  tx_open = false;
}

void run_batch_without_foreign_keys(sqlite3* db, std::string_view sql) {
  const bool foreign_keys_on = sqlite::query_int(db, "PRAGMA foreign_keys") != 0;
  sqlite::exec_batch(db, "PRAGMA foreign_keys=OFF");
  std::exception_ptr failure;
  try {
    backend::TransactionScope transaction(db);
    engine::run_sql_batch(db, sql);
    transaction.commit();
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    sqlite::exec_batch(db, foreign_keys_on ? "PRAGMA foreign_keys=ON" : "PRAGMA foreign_keys=OFF");
  } catch (...) {
    if (!failure) throw;
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace zarn
