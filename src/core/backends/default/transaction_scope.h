#pragma once
// Brackets around work on a connection: a transaction or a savepoint that
// ends with the scope. The work commits (or is released) only when the
// owner says so after it succeeded; leaving the scope any other way, by an
// exception or an early return, rolls it back. A failing rollback in a
// destructor is ignored: the failure that unwound the scope is the one the
// caller reports, and SQLite may have rolled back by itself already.
//
// One thread at a time, like the connection.

#include <optional>
#include <string>
#include <string_view>

struct sqlite3;

namespace zarn::backend {

// Runs fn and swallows whatever it throws: for cleanup whose failure must
// not replace the outcome already decided.
template <class Fn>
void ignoring_failures(Fn&& fn) noexcept {
  try {
    fn();
  } catch (...) {
  }
}

class TransactionScope {
 public:
  // BEGIN IMMEDIATE (or the given begin statement). Throws SqliteError.
  explicit TransactionScope(sqlite3* db, const char* begin_sql = "BEGIN IMMEDIATE");
  ~TransactionScope();
  TransactionScope(const TransactionScope&) = delete;
  TransactionScope& operator=(const TransactionScope&) = delete;

  // COMMIT. Throws SqliteError; a refused COMMIT (a busy lock, a deferred
  // constraint) leaves the scope open, so the destructor rolls back.
  void commit();
  // Leaves the transaction open for a new owner, which ends it.
  void hand_over() noexcept { open_ = false; }

 private:
  sqlite3* db_;
  bool open_ = false;
};

// The database's write lock for work that writes files beside the database
// (index sidecars): holding it keeps every other writer of the file, in this
// process or another, out until the scope ends. Inside a write transaction
// the work joins it. Otherwise the work gets a BEGIN IMMEDIATE ... COMMIT of
// its own, which waits for other writers as a write does; a reading
// statement's transaction is committed first and begun again when the scope
// ends, since SQLite refuses at once to make a read transaction a write one
// while another connection writes or has written since it began.
class WriteLockScope {
 public:
  explicit WriteLockScope(sqlite3* db);
  ~WriteLockScope();
  WriteLockScope(const WriteLockScope&) = delete;
  WriteLockScope& operator=(const WriteLockScope&) = delete;

  // COMMIT of a transaction of its own; nothing when the work joined the
  // caller's. Throws SqliteError.
  void commit();

 private:
  void resume_read() noexcept;

  sqlite3* db_;
  bool resume_read_ = false;
  std::optional<TransactionScope> own_;
};

class SavepointScope {
 public:
  // SAVEPOINT with the name quoted. Throws SqliteError.
  SavepointScope(sqlite3* db, std::string_view name);
  ~SavepointScope();
  SavepointScope(const SavepointScope&) = delete;
  SavepointScope& operator=(const SavepointScope&) = delete;

  // RELEASE: the work joins the enclosing transaction. Throws SqliteError;
  // on failure the destructor still rolls back to the savepoint.
  void release();

 private:
  sqlite3* db_;
  std::string quoted_name_;
  bool open_ = false;
};

}  // namespace zarn::backend
