/*
 * Opens, commits and rolls back a host transaction on the database's SQLite connection, and keeps
 * three stacks level while it is open: SQLite's savepoints, savepoint_names_ and the catalog's
 * snapshots. Live tables are settled and a waiting statement is made to yield before work is
 * undone; the SQL runs next, and the catalog snapshots are popped after it. A Savepoint holds only
 * its name and a weak pointer, and has the transaction drop its entries when it ends. Destructors
 * take the same path as explicit rollbacks, but swallow SQL failures.
 */
#include "core/transaction.h"

#include <sqlite3.h>

#include <algorithm>
#include <string>

#include "base/sqlite_handle.h"
#include "core/backends/default/connection.h"
#include "core/backends/default/fulltext/fulltext_drain.h"
#include "core/backends/default/runtime/plan_wrappers.h"
#include "core/backends/default/sql/quote.h"
#include "core/backends/default/transaction_scope.h"
#include "core/backends/default/vector/vector_catalog.h"
#include "core/backends/default/vector/vector_drain.h"
#include "core/database.h"
#include "core/engine/sql_batch.h"
#include "core/plan_transaction.h"

// Begin takes the catalog snapshot, every savepoint pushes one, rollbacks
// restore them and commit discards them, so after any rollback the caches
// hold only ids that survived.
// Commit drains the vector dirty rows before COMMIT (they commit with the
// graph) and the full-text dirty rows after it.

namespace zarn {
namespace {

constexpr const char* kNoActiveTransaction = "savepoint requires an active transaction";

// Bytes outside A-Z pass unchanged, so non-ASCII letters of a name compare byte for byte, whatever
// the locale.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// SQLite matches savepoint names ASCII case-insensitively.
bool same_savepoint_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

void exec_sql(sqlite3* db, const std::string& sql) { sqlite::exec_batch(db, sql.c_str()); }

// Ends every savepoint newer than the named one too. The name is quoted because the host may have
// chosen it freely.
void rollback_to_and_release(sqlite3* db, std::string_view name) {
  const std::string quoted = sql::quote_ident(name);
  exec_sql(db, "ROLLBACK TO " + quoted);  // the savepoint survives ROLLBACK TO ...
  exec_sql(db, "RELEASE " + quoted);      // ... and RELEASE ends it
}

using backend::ignoring_failures;

// Recognises the case by SQLite's message text, lower-cased first so that its capitalisation does
// not matter. unwind_savepoints() relies on this to pass over savepoints that SQL has already
// ended.
bool mentions_missing_savepoint(const std::exception& e) {
  std::string text = e.what();
  std::transform(text.begin(), text.end(), text.begin(), ascii_lower);
  return text.find("no such savepoint") != std::string::npos;
}

}  // namespace

// Until active_ is set the destructor does nothing, so a failing clock batch is undone by the
// scope alone; after hand_over() the duty passes to the Transaction. Exactly one of the two rolls
// back.
std::shared_ptr<Transaction> Transaction::begin(Database& db) {
  sqlite3* conn = db.connection();
  db.statement_hold().make_way();
  std::shared_ptr<Transaction> tx(new Transaction(db));  // allocated before anything needs undoing
  backend::TransactionScope scope(conn);
  // One row holds the time for the whole transaction. The DROP comes first because a clock table
  // left on the connection would make the CREATE fail.
  engine::run_sql_batch(conn,
                        "DROP TABLE IF EXISTS temp.__zarn_tx_clock;"
                        "CREATE TEMP TABLE __zarn_tx_clock(epoch_millis INTEGER NOT NULL);"
                        "INSERT INTO temp.__zarn_tx_clock(epoch_millis)\n"
                        "VALUES (zarn_cypher_realtime_millis());");
  scope.hand_over();  // the Transaction ends it from here on
  tx->active_ = true;
  db.catalog().transaction_snapshot_take();
  return tx;
}

Transaction::~Transaction() { abandon(); }

sqlite3* Transaction::connection() const noexcept { return db_->connection(); }

bool Transaction::is_live() const noexcept { return active_ && backend::in_transaction(connection()); }

void Transaction::require_live() const {
  if (!is_live()) throw message_error(kNoActiveTransaction);
}

void Transaction::commit() {
  if (!is_live()) {
    if (active_) db_->catalog().transaction_snapshot_discard();
    active_ = false;
    return;
  }
  db_->live_tables().settle();
  db_->statement_hold().end_transaction(true);
  // Everything from here to the drain must run before COMMIT, while a failure can still be undone
  // by rolling back.
  unwind_savepoints();
  drop_temp_objects();
  drain_vector_queue();
  sqlite::exec_batch(connection(), "COMMIT");
  // The data is durable now: nothing below may report the commit as failed.
  active_ = false;
  db_->catalog().transaction_snapshot_discard();
  ignoring_failures([&] { drop_tx_clock(connection()); });
  if (const auto& root = db_->fulltext_root()) backend::fulltext::drain_fulltext_after_commit(connection(), *root);
}

// After a failed rebuild the transaction is already over when the exception reaches the caller of
// commit(). Any other exception leaves it active, for the destructor or rollback() to undo.
void Transaction::drain_vector_queue() {
  const auto& root = db_->vector_root();
  // Also spares files whose schema predates the vector catalog.
  if (!root || !backend::vector::any_vector_index_exists(connection())) return;
  try {
    backend::vector::drain_vector_dirty(connection(), *root, *db_->embedder_registry());
  } catch (const backend::vector::VectorRebuildFailed& failure) {
    // Rolled back first, so that the FAILED mark is not undone with it.
    abandon();
    backend::vector::mark_vector_failed_after_rollback(connection(), failure);
    throw;
  }
}

void Transaction::rollback() {
  if (!is_live()) {
    if (active_) db_->catalog().transaction_snapshot_restore();
    active_ = false;
    return;
  }
  db_->live_tables().settle();
  db_->statement_hold().end_transaction(false);
  // Failures here and in the next step are ignored because the ROLLBACK below undoes the whole
  // transaction anyway. A failure of ROLLBACK itself is thrown, with active_ still set.
  ignoring_failures([&] { unwind_savepoints(); });
  ignoring_failures([&] { drop_temp_objects(); });
  sqlite::exec_batch(connection(), "ROLLBACK");
  drop_tx_clock(connection());
  active_ = false;
  db_->catalog().transaction_snapshot_restore();
  restore_handle_sources();
}

// Sources bound on the handle while the transaction was open were bound
// inside it; the rollback must not take them away.
void Transaction::restore_handle_sources() noexcept {
  ignoring_failures([&] { db_->bound_sources().restore_tables(connection(), db_->bind_modules()); });
}

// Each step is guarded by itself, so that a failure in one does not keep the ROLLBACK from being
// tried. Also called from drain_vector_queue(), after which the destructor's call returns at once.
void Transaction::abandon() noexcept {
  if (!active_) return;  // ended: its snapshot is gone, another may be held
  if (is_live()) {
    db_->live_tables().settle();
    db_->statement_hold().end_transaction(false);
    ignoring_failures([&] { unwind_savepoints(); });
    ignoring_failures([&] { drop_temp_objects(); });
    ignoring_failures([&] { sqlite::exec_batch(connection(), "ROLLBACK"); });
    ignoring_failures([&] { drop_tx_clock(connection()); });
    restore_handle_sources();
  }
  // Reached as well when SQLite has ended the transaction by itself: there is nothing left to roll
  // back then, but the catalog snapshot is still held.
  active_ = false;
  db_->catalog().transaction_snapshot_restore();
}

// Numbers are not handed out again when a savepoint ends: after sp0 is released, the next one is
// sp1.
std::unique_ptr<Savepoint> Transaction::savepoint() {
  require_live();
  const std::uint32_t n = savepoint_counter_++;
  return open_savepoint("sp" + std::to_string(n));
}

// Only open names clash, compared without regard to ASCII case: with "Load" open, "load" is
// refused, and once it has ended the name is free again.
std::unique_ptr<Savepoint> Transaction::savepoint(std::string_view name) {
  require_live();
  for (const auto& open : savepoint_names_)
    if (same_savepoint_name(open, name))
      throw message_error("savepoint '" + std::string(name) + "' already exists");
  return open_savepoint(std::string(name));
}

// The SQL runs before the snapshot and the name are pushed, so a refused SAVEPOINT leaves both
// stacks as they were.
std::unique_ptr<Savepoint> Transaction::open_savepoint(std::string name) {
  db_->statement_hold().make_way();
  exec_sql(connection(), "SAVEPOINT " + sql::quote_ident(name));
  db_->catalog().savepoint_snapshot_push();
  savepoint_names_.push_back(name);
  return std::unique_ptr<Savepoint>(new Savepoint(weak_from_this(), std::move(name)));
}

// The name is looked up before anything is settled or asked to yield, so an unknown one changes
// nothing.
void Transaction::rollback_to(std::string_view name) {
  require_live();
  const bool open = std::any_of(savepoint_names_.begin(), savepoint_names_.end(),
                                [&](const std::string& n) { return same_savepoint_name(n, name); });
  if (!open) throw message_error("no such savepoint '" + std::string(name) + "'");
  db_->live_tables().settle();
  db_->statement_hold().make_way();
  rollback_to_and_release(connection(), name);
  forget_savepoints_from(name, SnapshotEnd::Restore);
}

void Transaction::forget_savepoints_from(std::string_view name, SnapshotEnd end) {
  // SQLite addresses the newest savepoint of a name, so search from the end.
  const auto found = std::find_if(savepoint_names_.rbegin(), savepoint_names_.rend(),
                                  [&](const std::string& n) { return same_savepoint_name(n, name); });
  std::size_t ended = 1;  // a name SQL already ended still had its snapshot
  if (found != savepoint_names_.rend()) {
    // base() of a reverse iterator points one past the element found, hence the step back. With a,
    // b, c open and b named, first is b, ended is 2, only a stays and two snapshots are popped.
    const auto first = std::prev(found.base());
    ended = static_cast<std::size_t>(savepoint_names_.end() - first);
    savepoint_names_.erase(first, savepoint_names_.end());
  }
  auto& catalog = db_->catalog();
  // Pops run from the newest snapshot down, so with Restore the last one applied is that of the
  // oldest savepoint ended.
  for (std::size_t i = 0; i < ended; ++i) {
    if (end == SnapshotEnd::Restore) catalog.savepoint_snapshot_pop_restore();
    else catalog.savepoint_snapshot_pop_discard();
  }
}

// Works from the newest name to the oldest. A savepoint that SQL has already ended is no error
// here, and its snapshot is popped all the same, since one was pushed for each name.
void Transaction::unwind_savepoints() {
  while (!savepoint_names_.empty()) {
    const std::string name = std::move(savepoint_names_.back());
    savepoint_names_.pop_back();
    try {
      rollback_to_and_release(connection(), name);
    } catch (const std::exception& e) {
      if (!mentions_missing_savepoint(e)) throw;
    }
    db_->catalog().savepoint_snapshot_pop_restore();
  }
}

// Covers the tables of sources bound through this transaction and the temporary objects known only
// by their name prefix. Called while the SQL transaction is still open.
void Transaction::drop_temp_objects() {
  static constexpr std::string_view kTransactionPrefixes[] = {"__binds_", "__pad_"};
  bound_sources_.drop_tables(connection(), db_->bind_modules());
  runtime::drop_temp_objects_with_prefixes(connection(), kTransactionPrefixes);
}

Savepoint::~Savepoint() {
  if (consumed_) return;
  consumed_ = true;
  const auto tx = tx_.lock();
  // Savepoints end with their transaction, so once it is gone or no longer live there is nothing
  // to undo.
  if (!tx || !tx->is_live()) return;
  tx->database().live_tables().settle();
  ignoring_failures([&] { tx->database().statement_hold().make_way(); });
  ignoring_failures([&] { rollback_to_and_release(tx->connection(), name_); });
  tx->forget_savepoints_from(name_, Transaction::SnapshotEnd::Restore);
}

// The shared pointer returned keeps the transaction alive while the caller works on it.
std::shared_ptr<Transaction> Savepoint::live_transaction() const {
  auto tx = tx_.lock();
  if (!tx || !tx->is_live()) throw message_error(kNoActiveTransaction);
  return tx;
}

void Savepoint::release() {
  if (consumed_) return;
  // Set before anything can throw: after a failure neither a second call nor the destructor tries
  // again, and a name still listed is left for the transaction's end to unwind.
  consumed_ = true;
  const auto tx = live_transaction();
  tx->database().statement_hold().make_way();
  exec_sql(tx->connection(), "RELEASE " + sql::quote_ident(name_));
  // The work stays, so the caches keep what they learned since the savepoint. Newer savepoints are
  // forgotten too, as RELEASE ends them with this one.
  tx->forget_savepoints_from(name_, Transaction::SnapshotEnd::Discard);
}

void Savepoint::rollback() {
  if (consumed_) return;
  consumed_ = true;
  const auto tx = live_transaction();
  tx->database().live_tables().settle();
  tx->database().statement_hold().make_way();
  rollback_to_and_release(tx->connection(), name_);
  // Restored only after the SQL succeeded; if it throws, the name and its snapshot stay with the
  // transaction.
  tx->forget_savepoints_from(name_, Transaction::SnapshotEnd::Restore);
}

}  // namespace zarn
