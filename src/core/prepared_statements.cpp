/*
 * Lends prepared statements out by SQL text and takes them back when the lease ends, using a list
 * in order of use and a hash index whose keys view the list's texts. An authorizer callback counts
 * schema changes, and comparing that count with the one a statement carries decides whether it may
 * be kept. Short fixed texts take a separate path: they are stepped and reset in place and are not
 * leased.
 */
#include "core/prepared_statements.h"

#include <sqlite3.h>

#include <string_view>

#include "base/engine_error.h"
#include "base/kept_statements.h"
#include "base/temp_object_watch.h"

namespace zarn {
namespace {

bool changes_schema(int action) {
  switch (action) {
    case SQLITE_CREATE_INDEX:
    case SQLITE_CREATE_TABLE:
    case SQLITE_CREATE_TEMP_INDEX:
    case SQLITE_CREATE_TEMP_TABLE:
    case SQLITE_CREATE_TEMP_TRIGGER:
    case SQLITE_CREATE_TEMP_VIEW:
    case SQLITE_CREATE_TRIGGER:
    case SQLITE_CREATE_VIEW:
    case SQLITE_DROP_INDEX:
    case SQLITE_DROP_TABLE:
    case SQLITE_DROP_TEMP_INDEX:
    case SQLITE_DROP_TEMP_TABLE:
    case SQLITE_DROP_TEMP_TRIGGER:
    case SQLITE_DROP_TEMP_VIEW:
    case SQLITE_DROP_TRIGGER:
    case SQLITE_DROP_VIEW:
    case SQLITE_ALTER_TABLE:
    case SQLITE_CREATE_VTABLE:
    case SQLITE_DROP_VTABLE:
    // Attaching or detaching a database changes what a table name can resolve to, so both count as
    // schema changes.
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
      return true;
    default:
      return false;
  }
}

// A creation, or a rollback that may bring back what was dropped.
bool may_add_temp_objects(int action, const char* detail) {
  switch (action) {
    case SQLITE_CREATE_TABLE:
    case SQLITE_CREATE_TEMP_TABLE:
    case SQLITE_CREATE_VIEW:
    case SQLITE_CREATE_TEMP_VIEW:
    case SQLITE_CREATE_VTABLE:
      return true;
    // For these two actions SQLite passes the operation's name as the detail, so BEGIN, COMMIT and
    // RELEASE do not match.
    case SQLITE_TRANSACTION:
    case SQLITE_SAVEPOINT:
      return detail != nullptr && std::string_view(detail) == "ROLLBACK";
    default:
      return false;
  }
}

}  // namespace

LeasedStatement& LeasedStatement::operator=(LeasedStatement&& other) noexcept {
  if (this != &other) {
    // The statement held so far goes back to its own cache before the members that describe it are
    // overwritten.
    reset();
    owner_ = std::move(other.owner_);
    sql_ = std::move(other.sql_);
    sql_hash_ = other.sql_hash_;
    stmt_ = std::move(other.stmt_);
    schema_epoch_ = other.schema_epoch_;
  }
  return *this;
}

void LeasedStatement::reset() noexcept {
  if (!stmt_) return;
  // When the cache is already gone the lock fails, and the statement is finalised below instead.
  if (const auto owner = owner_.lock()) {
    owner->give_back(std::move(sql_), sql_hash_, std::move(stmt_), schema_epoch_);
  }
  stmt_.reset();
  owner_.reset();
}

std::shared_ptr<PreparedStatements> PreparedStatements::attach(sqlite3* db) {
  std::shared_ptr<PreparedStatements> cache(new PreparedStatements(db));
  sqlite::watch_temp_objects(db);
  sqlite::keep_statements(db);
  // SQLite keeps this raw pointer, so the destructor has to remove the callback. A connection has
  // one authorizer at a time: setting another would stop the schema count.
  sqlite::check(db, sqlite3_set_authorizer(db, &PreparedStatements::watch_schema_changes, cache.get()));
  return cache;
}

PreparedStatements::~PreparedStatements() {
  sqlite3_set_authorizer(db_, nullptr, nullptr);
  sqlite::end_kept_statements(db_);
  // The index goes first because its keys view texts owned by the list.
  by_text_.clear();
  order_.clear();  // finalises the kept statements
}

// Called by SQLite while it prepares a statement; it never refuses anything.
int PreparedStatements::watch_schema_changes(void* self, int action, const char* detail, const char*, const char*,
                                             const char*) {
  auto* statements = static_cast<PreparedStatements*>(self);
  if (changes_schema(action)) ++statements->schema_epoch_;
  if (may_add_temp_objects(action, detail)) sqlite::note_temp_objects_changed(statements->db_);
  return SQLITE_OK;
}

// Runs from acquire and give_back rather than from the authorizer, since SQLite forbids that
// callback to modify the connection that invoked it.
void PreparedStatements::drop_if_schema_changed() noexcept {
  if (kept_epoch_ == schema_epoch_) return;
  by_text_.clear();
  order_.clear();
  kept_epoch_ = schema_epoch_;
}

LeasedStatement PreparedStatements::acquire(std::string_view sql) {
  drop_if_schema_changed();
  const std::size_t sql_hash = hash_text(sql);
  if (const auto found = by_text_.find(TextKey{sql, sql_hash}); found != by_text_.end()) {
    const Order::iterator kept = found->second;
    by_text_.erase(found);  // first: its key views the text about to move
    Entry entry = std::move(*kept);
    order_.erase(kept);
    return LeasedStatement(weak_from_this(), std::move(entry.sql), sql_hash, std::move(entry.stmt), schema_epoch_);
  }
  // Read before preparing, because the prepare itself may raise the count. If it is 5 and the text
  // is a CREATE TABLE, the lease carries 5 while the count moves past it, so give_back finalises
  // the statement.
  const std::uint64_t epoch = schema_epoch_;
  const bool keepable = sql.size() <= kMaxKeptSqlBytes;
  sqlite3_stmt* raw = nullptr;
  const int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                                    keepable ? SQLITE_PREPARE_PERSISTENT : 0, &raw, nullptr);
  sqlite::StmtHandle stmt(raw);
  if (rc != SQLITE_OK) throw sqlite::error(db_, rc);
  if (!keepable) return LeasedStatement(std::move(stmt));
  return LeasedStatement(weak_from_this(), std::string(sql), sql_hash, std::move(stmt), epoch);
}

// The returned pointer remains owned by fixed_ and is good until its entry is evicted, so callers
// use it at once and do not store it.
sqlite3_stmt* PreparedStatements::fixed_statement(std::string_view sql) {
  for (const FixedStatement& fixed : fixed_)
    if (fixed.sql == sql) return fixed.stmt.get();
  sqlite3_stmt* raw = nullptr;
  const int rc =
      sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
  sqlite::StmtHandle stmt(raw);
  if (rc != SQLITE_OK) throw sqlite::error(db_, rc);
  // Each is reset after its use: the oldest may go.
  if (fixed_.size() >= kMaxFixedTexts) fixed_.erase(fixed_.begin());
  fixed_.push_back(FixedStatement{std::string(sql), std::move(stmt)});
  return fixed_.back().stmt.get();
}

int PreparedStatements::step_fixed(std::string_view sql, std::int64_t* first_column) {
  sqlite3_stmt* stmt = fixed_statement(sql);
  const int rc = sqlite3_step(stmt);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
    // The error is taken before the reset, while the connection still describes the failed step.
    EngineError failure = sqlite::error(db_, rc);
    sqlite3_reset(stmt);
    throw failure;
  }
  // The column must be read before the reset, which ends access to the row.
  if (rc == SQLITE_ROW && first_column != nullptr) *first_column = sqlite3_column_int64(stmt, 0);
  sqlite3_reset(stmt);
  return rc;
}

void PreparedStatements::run(std::string_view sql) {
  const int rc = step_fixed(sql, nullptr);
  if (rc != SQLITE_DONE) throw sqlite::error(db_, rc);
}

std::int64_t PreparedStatements::query_int(std::string_view sql) {
  std::int64_t value = 0;
  // A text that yields no row is an error here, not a zero.
  if (step_fixed(sql, &value) != SQLITE_ROW) throw sqlite::error(db_, SQLITE_DONE);
  return value;
}

// Owns the statement from the start, so each early return finalises it. The epoch check comes
// after stale entries are dropped, so what is added matches the kept epoch.
void PreparedStatements::give_back(std::string sql, std::size_t sql_hash, sqlite::StmtHandle stmt,
                                   std::uint64_t schema_epoch) noexcept {
  sqlite3_reset(stmt.get());
  sqlite3_clear_bindings(stmt.get());
  drop_if_schema_changed();
  // Prepared before a schema change, or a second statement of a kept text.
  if (schema_epoch != schema_epoch_ || by_text_.find(TextKey{sql, sql_hash}) != by_text_.end()) return;
  while (by_text_.size() >= kCapacity) {
    const Entry& oldest = order_.front();
    // The index entry is erased while the node still exists, because its key views the node's
    // text.
    by_text_.erase(TextKey{oldest.sql, oldest.sql_hash});
    order_.pop_front();
  }
  try {
    order_.push_back(Entry{std::move(sql), sql_hash, std::move(stmt)});
  } catch (...) {
    return;  // out of memory: the statement is finalised instead
  }
  const auto added = std::prev(order_.end());
  try {
    // The key must view the text inside the node, as the parameter has been moved from.
    by_text_.emplace(TextKey{added->sql, sql_hash}, added);
  } catch (...) {
    // A node without an index entry could not be found again, and eviction counts on both
    // containers holding the same texts.
    order_.erase(added);
  }
}

}  // namespace zarn
