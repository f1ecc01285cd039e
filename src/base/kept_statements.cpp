#include "base/kept_statements.h"

#include <sqlite3.h>

#include <atomic>
#include <functional>
#include <new>
#include <unordered_map>
#include <utility>

namespace zarn::sqlite {
namespace {

constexpr const char* kPoolName = "zarn.kept_statements";
// Past this many texts the pool starts over: a text that embeds values
// never comes again.
constexpr std::size_t kMaxKeptTexts = 256;

std::size_t text_hash(std::string_view text) noexcept { return std::hash<std::string_view>{}(text); }

// A text looked up with the hash its caller holds.
struct HashedText {
  std::string_view text;
  std::size_t hash;
};

struct PoolTextHash {
  using is_transparent = void;
  std::size_t operator()(const std::string& text) const noexcept { return text_hash(text); }
  std::size_t operator()(const HashedText& text) const noexcept { return text.hash; }
};

struct PoolTextEqual {
  using is_transparent = void;
  bool operator()(const std::string& a, const std::string& b) const noexcept { return a == b; }
  bool operator()(const HashedText& a, const std::string& b) const noexcept { return a.text == b; }
  bool operator()(const std::string& a, const HashedText& b) const noexcept { return a == b.text; }
};

// Every pool and every fresh start of one gets a generation of its own, so a
// statement taken before the start (or from an ended pool at the same
// address) is never handed back into a slot that is gone.
std::uint64_t next_generation() noexcept {
  static std::atomic<std::uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

struct StatementPool {
  std::unordered_map<std::string, std::vector<StmtHandle>, PoolTextHash, PoolTextEqual> statements;
  std::uint64_t generation = next_generation();
};

void free_pool(void* pool) { delete static_cast<StatementPool*>(pool); }

StatementPool* pool_of(sqlite3* db) noexcept {
  return static_cast<StatementPool*>(sqlite3_get_clientdata(db, kPoolName));
}

}  // namespace

void keep_statements(sqlite3* db) {
  if (pool_of(db) != nullptr) return;
  // SQLite frees the pool when setting it fails.
  if (sqlite3_set_clientdata(db, kPoolName, new StatementPool, free_pool) != SQLITE_OK) throw std::bad_alloc();
}

void end_kept_statements(sqlite3* db) noexcept { sqlite3_set_clientdata(db, kPoolName, nullptr, nullptr); }

KeptSql::KeptSql(std::string text) : text_(std::move(text)), hash_(text_hash(text_)) {}

KeptStatement::KeptStatement(sqlite3* db, std::string_view sql) : db_(db) { take(sql, text_hash(sql)); }

KeptStatement::KeptStatement(sqlite3* db, const KeptSql& sql) : db_(db) { take(sql.text(), sql.hash()); }

void KeptStatement::take(std::string_view sql, std::size_t hash) {
  StatementPool* pool = pool_of(db_);
  if (pool == nullptr) {
    stmt_ = prepare(db_, sql);
    return;
  }
  auto found = pool->statements.find(HashedText{sql, hash});
  if (found == pool->statements.end()) {
    if (pool->statements.size() >= kMaxKeptTexts) {
      pool->statements.clear();
      pool->generation = next_generation();
    }
    found = pool->statements.emplace(std::string(sql), std::vector<StmtHandle>{}).first;
  }
  slot_ = &found->second;
  generation_ = pool->generation;
  if (!slot_->empty()) {
    stmt_ = std::move(slot_->back());
    slot_->pop_back();
    return;
  }
  stmt_ = prepare(db_, sql);
}

KeptStatement::~KeptStatement() {
  if (!stmt_) return;
  sqlite3_reset(stmt_.get());
  sqlite3_clear_bindings(stmt_.get());
  const StatementPool* pool = pool_of(db_);
  if (pool == nullptr || slot_ == nullptr || pool->generation != generation_) return;  // finalised with stmt_
  try {
    slot_->push_back(std::move(stmt_));
  } catch (...) {
    // Out of memory: the statement is finalised instead.
  }
}

std::int64_t kept_query_int(sqlite3* db, std::string_view sql) {
  const KeptStatement stmt(db, sql);
  const int rc = sqlite3_step(stmt.get());
  if (rc == SQLITE_ROW) return sqlite3_column_int64(stmt.get(), 0);
  if (rc == SQLITE_DONE) return 0;
  throw error(db, rc);
}

}  // namespace zarn::sqlite
