#include "base/kept_statements.h"

#include <sqlite3.h>

#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zarn::sqlite {
namespace {

constexpr const char* kPoolName = "zarn.kept_statements";
// Past this many texts the pool starts over: a text that embeds values
// never comes again.
constexpr std::size_t kMaxKeptTexts = 256;

using StatementPool = std::unordered_map<std::string, std::vector<StmtHandle>>;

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

KeptStatement::KeptStatement(sqlite3* db, std::string_view sql) : db_(db), sql_(sql) {
  if (StatementPool* pool = pool_of(db)) {
    if (const auto found = pool->find(sql_); found != pool->end() && !found->second.empty()) {
      stmt_ = std::move(found->second.back());
      found->second.pop_back();
      return;
    }
  }
  stmt_ = prepare(db, sql);
}

KeptStatement::~KeptStatement() {
  if (!stmt_) return;
  sqlite3_reset(stmt_.get());
  sqlite3_clear_bindings(stmt_.get());
  StatementPool* pool = pool_of(db_);
  if (pool == nullptr) return;  // finalised with stmt_
  try {
    if (pool->size() >= kMaxKeptTexts && pool->find(sql_) == pool->end()) pool->clear();
    (*pool)[std::move(sql_)].push_back(std::move(stmt_));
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
