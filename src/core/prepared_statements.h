#pragma once
// SQLite statements kept prepared between calls, keyed by their SQL text:
// a text that runs again (the same query with the same literals) skips
// sqlite3_prepare. One per connection; one thread at a time, like its handle.
//
// A statement is lent out whole: while a result table holds it, another
// request for the same text prepares a second one. When the lease ends the
// statement is reset, its bindings cleared, and kept as the most recently
// used; beyond kCapacity texts the least recently used is finalised.
//
// Schema changes: SQLite prepares a kept statement again by itself when it
// steps after the schema changed, but a result table reads its column names
// before it steps. So every schema change made on the connection (any
// CREATE, DROP or ALTER, seen by an authorizer when SQLite prepares it)
// drops every kept statement, and a statement lent out across such a change
// is finalised when it comes back instead of being kept. The result SELECTs
// expand `*` only over their own subqueries and temporary tables, so a
// change made by another connection cannot alter their columns.
//
// The same watch tells the connection's temporary-object watch
// (base/temp_object_watch.h) when temporary objects may have appeared. The
// cache also owns the connection's pool of kept engine statements
// (base/kept_statements.h) and ends it before the connection closes.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/sqlite_handle.h"

struct sqlite3;
struct sqlite3_stmt;

namespace zarn {

class PreparedStatements;

// One statement on loan (or one prepared for a single use, which is
// finalised at the end). Movable, not copyable.
class LeasedStatement {
 public:
  LeasedStatement() = default;
  // A statement no cache keeps.
  explicit LeasedStatement(sqlite::StmtHandle stmt) : stmt_(std::move(stmt)) {}
  LeasedStatement(LeasedStatement&&) noexcept = default;
  LeasedStatement& operator=(LeasedStatement&& other) noexcept;
  LeasedStatement(const LeasedStatement&) = delete;
  LeasedStatement& operator=(const LeasedStatement&) = delete;
  ~LeasedStatement() { reset(); }

  sqlite3_stmt* get() const noexcept { return stmt_.get(); }
  explicit operator bool() const noexcept { return stmt_ != nullptr; }

  // Ends the lease now: the statement goes back to its cache (or is
  // finalised) and this lease holds nothing.
  void reset() noexcept;

 private:
  friend class PreparedStatements;
  LeasedStatement(std::weak_ptr<PreparedStatements> owner, std::string sql, std::size_t sql_hash,
                  sqlite::StmtHandle stmt, std::uint64_t schema_epoch)
      : owner_(std::move(owner)),
        sql_(std::move(sql)),
        sql_hash_(sql_hash),
        stmt_(std::move(stmt)),
        schema_epoch_(schema_epoch) {}

  std::weak_ptr<PreparedStatements> owner_;
  std::string sql_;
  std::size_t sql_hash_ = 0;  // of sql_: the way back needs no second pass over the text
  sqlite::StmtHandle stmt_;
  std::uint64_t schema_epoch_ = 0;
};

class PreparedStatements : public std::enable_shared_from_this<PreparedStatements> {
 public:
  static constexpr std::size_t kCapacity = 64;
  // Longer texts embed data (literal row lists) and are not worth keeping.
  static constexpr std::size_t kMaxKeptSqlBytes = 16384;

  // Installs the schema-change watch on the connection, which must outlive
  // the cache.
  static std::shared_ptr<PreparedStatements> attach(sqlite3* db);
  ~PreparedStatements();
  PreparedStatements(const PreparedStatements&) = delete;
  PreparedStatements& operator=(const PreparedStatements&) = delete;

  // The statement of the text: a kept one, or one prepared now (persistent
  // when it may be kept). Throws EngineError (Sqlite) when it does not
  // prepare.
  LeasedStatement acquire(std::string_view sql);

  // Runs a short fixed text that yields no rows (BEGIN, COMMIT) through a
  // statement kept for it. Throws EngineError (Sqlite) with SQLite's message.
  void run(std::string_view sql);
  // The first column of the first row of a short fixed text (a PRAGMA that
  // reads one number), through a statement kept for it. Throws as run().
  std::int64_t query_int(std::string_view sql);

  // Counts the schema changes made on the connection.
  std::uint64_t schema_epoch() const noexcept { return schema_epoch_; }

  // Statements kept now (not those lent out).
  std::size_t size() const noexcept { return by_text_.size(); }

 private:
  friend class LeasedStatement;
  explicit PreparedStatements(sqlite3* db) : db_(db) {}

  sqlite3_stmt* fixed_statement(std::string_view sql);
  // Steps the fixed text's statement once and resets it: SQLITE_ROW (the
  // first column's value in *first_column, when given) or SQLITE_DONE.
  int step_fixed(std::string_view sql, std::int64_t* first_column);
  void give_back(std::string sql, std::size_t sql_hash, sqlite::StmtHandle stmt, std::uint64_t schema_epoch) noexcept;
  void drop_if_schema_changed() noexcept;
  static int watch_schema_changes(void* self, int action, const char*, const char*, const char*, const char*);

  struct Entry {
    std::string sql;
    std::size_t sql_hash;
    sqlite::StmtHandle stmt;
  };
  using Order = std::list<Entry>;  // least recently used first
  // A text with its hash, computed once per acquire: result SELECTs run to
  // hundreds of bytes, and neither a lookup nor the walk along a bucket's
  // chain hashes a text again.
  struct TextKey {
    std::string_view text;
    std::size_t hash;
    friend bool operator==(const TextKey& a, const TextKey& b) noexcept {
      return a.hash == b.hash && a.text == b.text;
    }
  };
  struct TextKeyHash {
    std::size_t operator()(const TextKey& key) const noexcept { return key.hash; }
  };
  static std::size_t hash_text(std::string_view text) noexcept { return std::hash<std::string_view>{}(text); }

  // The few fixed texts every call runs (transaction statements, the data
  // version) are kept apart from the texts above: found by a comparison of
  // a few bytes, never lent out, and kept across schema changes, which
  // neither their effect nor their columns depend on (SQLite prepares them
  // again itself).
  struct FixedStatement {
    std::string sql;
    sqlite::StmtHandle stmt;
  };
  static constexpr std::size_t kMaxFixedTexts = 8;

  sqlite3* db_;
  std::vector<FixedStatement> fixed_;
  std::uint64_t schema_epoch_ = 0;  // bumped by every schema change
  std::uint64_t kept_epoch_ = 0;    // the epoch the kept statements were prepared in
  Order order_;
  // Keys view the texts held by order_, whose nodes never move.
  std::unordered_map<TextKey, Order::iterator, TextKeyHash> by_text_;
};

}  // namespace zarn
