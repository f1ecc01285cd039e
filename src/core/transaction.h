#pragma once
// Host transactions and their savepoints.
//
// A transaction begins with BEGIN IMMEDIATE and fixes the transaction clock
// (temp.__zarn_tx_clock). Savepoint names reach SQL quoted as identifiers and
// compare as SQLite compares them (ASCII case-insensitively). Temporary
// binds and padding objects of the transaction, and the tables of the
// sources bound through it, are dropped when it ends.
// Destroying a Transaction that was not committed or rolled back rolls it
// back; destroying an unconsumed Savepoint rolls back to it.
//
// A Savepoint outliving its Transaction is inert: ending it reports that no
// transaction is active, and destroying it does nothing.
//
// A stream of the transaction waiting half-way through its statement holds
// its statement savepoint; beginning, setting, ending or rolling back to a
// savepoint first asks it to let go (core/statement_hold.h), so that the
// savepoints the host sees are never nested inside a stream's. Commit and
// rollback end what it holds with the transaction.
// REQUIRES: a Transaction is destroyed before its Database.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/bind/bound_sources.h"

struct sqlite3;

namespace zarn {

class Database;
class Savepoint;

class Transaction : public std::enable_shared_from_this<Transaction> {
 public:
  // BEGIN IMMEDIATE and the clock batch; a failed clock batch rolls back.
  // Throws EngineError (Sqlite) (a nested BEGIN is refused by SQLite).
  static std::shared_ptr<Transaction> begin(Database& db);

  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  Database& database() const noexcept { return *db_; }
  sqlite3* connection() const noexcept;
  // Active and the connection still inside a transaction (SQLite ends it by
  // itself after some failures).
  bool is_live() const noexcept;

  // Savepoints still open are rolled back first, so only the work before the
  // oldest of them commits. Once COMMIT succeeds nothing fails any more: the
  // clock drop and index upkeep after it cannot undo the commit, and dirty
  // index rows left queued are drained later. A failure before COMMIT leaves
  // the transaction active; destroying it rolls back.
  void commit();
  void rollback();

  // SAVEPOINT sp<n> with the next automatic number.
  std::unique_ptr<Savepoint> savepoint();
  // Throws EngineError (Message) "savepoint '{}' already exists" when an open
  // savepoint has the name.
  std::unique_ptr<Savepoint> savepoint(std::string_view name);

  // The sources bound through this transaction; their tables are dropped
  // when it ends.
  bind::BoundSources& bound_sources() noexcept { return bound_sources_; }
  // Rolls back to the named savepoint and ends it and every newer one.
  // Throws EngineError (Message) "no such savepoint '{}'".
  void rollback_to(std::string_view name);

 private:
  friend class Savepoint;
  explicit Transaction(Database& db) : db_(&db) {}

  void require_live() const;
  std::unique_ptr<Savepoint> open_savepoint(std::string name);
  // How the catalog snapshots of ended savepoints are popped.
  enum class SnapshotEnd { Restore, Discard };
  // Removes the newest open name equal to `name` and every newer one (none
  // when SQL already ended it behind this layer's back), popping one catalog
  // snapshot per removed name (one when none was found).
  void forget_savepoints_from(std::string_view name, SnapshotEnd end);
  void unwind_savepoints();
  void drop_temp_objects();
  // Drains zarn_vector_dirty inside the transaction; a failed rebuild rolls
  // the transaction back before the index is marked FAILED.
  void drain_vector_queue();
  void abandon() noexcept;
  void restore_handle_sources() noexcept;

  Database* db_;
  std::vector<std::string> savepoint_names_;  // oldest first
  std::uint32_t savepoint_counter_ = 0;
  bool active_ = false;
  bind::BoundSources bound_sources_;
};

class Savepoint {
 public:
  Savepoint(const Savepoint&) = delete;
  Savepoint& operator=(const Savepoint&) = delete;
  ~Savepoint();

  const std::string& name() const noexcept { return name_; }
  bool consumed() const noexcept { return consumed_; }

  // RELEASE; a consumed savepoint does nothing.
  void release();
  // ROLLBACK TO and RELEASE; a consumed savepoint does nothing.
  void rollback();

 private:
  friend class Transaction;
  Savepoint(std::weak_ptr<Transaction> tx, std::string name)
      : tx_(std::move(tx)), name_(std::move(name)) {}
  std::shared_ptr<Transaction> live_transaction() const;

  std::weak_ptr<Transaction> tx_;
  std::string name_;
  bool consumed_ = false;
};

}  // namespace zarn
