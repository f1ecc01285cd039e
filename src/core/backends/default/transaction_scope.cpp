/*
 * A flag records whether each scope still owes an ending. Constructors set it after the opening
 * statement succeeds, commit() and release() clear it after theirs, and a destructor that finds it
 * set rolls back. WriteLockScope holds a TransactionScope only when it had to open its own
 * transaction.
 */
#include "core/backends/default/transaction_scope.h"

#include <sqlite3.h>

#include "base/sqlite_handle.h"
#include "core/backends/default/connection.h"
#include "core/backends/default/sql/quote.h"

namespace zarn::backend {

TransactionScope::TransactionScope(sqlite3* db, const char* begin_sql) : db_(db) {
  sqlite::exec_batch(db_, begin_sql);
  open_ = true;
}

TransactionScope::~TransactionScope() {
  if (open_ && in_transaction(db_)) ignoring_failures([&] { sqlite::exec_batch(db_, "ROLLBACK"); });
}

void TransactionScope::commit() {
  sqlite::exec_batch(db_, "COMMIT");
  open_ = false;
}

WriteLockScope::WriteLockScope(sqlite3* db) : db_(db) {
  // own_ stays empty here, so commit() and the destructor leave the caller's transaction alone.
  if (sqlite3_txn_state(db_, "main") == SQLITE_TXN_WRITE) return;
  if (in_transaction(db_)) {
    sqlite::exec_batch(db_, "COMMIT");
    resume_read_ = true;
  }
  // No destructor runs for an object whose constructor throws, so the read transaction committed
  // above must be begun again here.
  try {
    own_.emplace(db_);
  } catch (...) {
    resume_read();
    throw;
  }
}

WriteLockScope::~WriteLockScope() {
  // The own transaction must end first, since SQLite refuses a BEGIN inside an open one.
  own_.reset();
  resume_read();
}

void WriteLockScope::commit() {
  if (own_) own_->commit();
}

void WriteLockScope::resume_read() noexcept {
  if (resume_read_) ignoring_failures([&] { sqlite::exec_batch(db_, "BEGIN"); });
  resume_read_ = false;
}

SavepointScope::SavepointScope(sqlite3* db, std::string_view name) : db_(db), quoted_name_(sql::quote_ident(name)) {
  sqlite::exec_batch(db_, ("SAVEPOINT " + quoted_name_).c_str());
  open_ = true;
}

SavepointScope::~SavepointScope() {
  if (!open_) return;
  // ROLLBACK TO keeps the savepoint open; RELEASE then ends it.
  ignoring_failures(
      [&] { sqlite::exec_batch(db_, ("ROLLBACK TO " + quoted_name_ + "; RELEASE " + quoted_name_).c_str()); });
}

void SavepointScope::release() {
  sqlite::exec_batch(db_, ("RELEASE " + quoted_name_).c_str());
  open_ = false;
}

}  // namespace zarn::backend
