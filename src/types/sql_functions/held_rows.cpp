#include "types/sql_functions/held_rows.h"

#include <sqlite3.h>

#include <compare>
#include <cstddef>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/engine_error.h"
#include "base/sqlite_handle.h"
#include "types/sql_function_entry.h"
#include "types/sql_functions/decoded_lists.h"

namespace zarn::types::sql_functions {

namespace {

// Only the engine's own row tables are read.
constexpr std::string_view kHeldTablePrefix = "__binds_";

// What one place of a statement keeps of the rows it read: their values
// stay until the statement ends, so a blob is handed to SQLite without a
// copy and no value SQLite still holds (a group key, a max) is freed under
// it. Past kMaxKeptBytes a place keeps no more (its first value it keeps
// whatever its size): it hands copies of the last row it read beyond them.
constexpr std::size_t kMaxKeptBytes = std::size_t{16} << 20;

// The bytes of a blob value, null for any other value (asking another
// value for its bytes would convert it in place).
const void* blob_bytes(sqlite3_value* value) noexcept {
  return value != nullptr && sqlite3_value_type(value) == SQLITE_BLOB ? sqlite3_value_blob(value) : nullptr;
}

struct HeldKey {
  std::string table;
  std::string column;
  sqlite3_int64 row = 0;
  auto operator<=>(const HeldKey&) const = default;
};

struct OwnedValue;

// The values the places of a connection's statements keep, by where they
// were read: places reading the same row share one copy. A row table is
// not dropped while a statement that read it runs, so a key names one value
// while any place keeps it.
struct SharedHeldValues {
  std::map<HeldKey, std::weak_ptr<const OwnedValue>> values;
};

constexpr const char* kSharedName = "zarn.held_values";

void destroy_shared(void* shared) noexcept { delete static_cast<SharedHeldValues*>(shared); }

SharedHeldValues* shared_values(sqlite3* db) {
  if (auto* shared = static_cast<SharedHeldValues*>(sqlite3_get_clientdata(db, kSharedName))) return shared;
  auto made = std::make_unique<SharedHeldValues>();
  // SQLite calls the destructor itself when it cannot keep the entry.
  const int rc = sqlite3_set_clientdata(db, kSharedName, made.release(), &destroy_shared);
  if (rc != SQLITE_OK) throw sqlite_error(rc, sqlite3_errstr(rc));
  return static_cast<SharedHeldValues*>(sqlite3_get_clientdata(db, kSharedName));
}

struct OwnedValue {
  sqlite3* db;
  sqlite3_value* value = nullptr;  // null when the table has no such row
  std::optional<HeldKey> shared_as;
  OwnedValue(sqlite3* connection, sqlite3_value* owned) : db(connection), value(owned) {}
  OwnedValue(const OwnedValue&) = delete;
  OwnedValue& operator=(const OwnedValue&) = delete;
  ~OwnedValue() {
    if (shared_as) {
      forget_stable_bytes(db, blob_bytes(value));
      auto* shared = static_cast<SharedHeldValues*>(sqlite3_get_clientdata(db, kSharedName));
      if (shared != nullptr) {
        const auto found = shared->values.find(*shared_as);
        if (found != shared->values.end() && found->second.expired()) shared->values.erase(found);
      }
    }
    sqlite3_value_free(value);
  }
};

// SQLite keeps the entry while the table and column arguments (constants)
// stay the same, and frees it when the statement ends, so no entry
// outlives the table it was read from.
struct KeptHeldValues {
  std::unordered_map<sqlite3_int64, std::shared_ptr<const OwnedValue>> rows;
  std::size_t bytes = 0;
  sqlite3_int64 last_row = 0;
  const OwnedValue* last = nullptr;
  sqlite3_int64 unkept_row = 0;
  std::unique_ptr<OwnedValue> unkept;  // the last row read past the limit
};

void free_kept_held_values(void* kept) noexcept { delete static_cast<KeptHeldValues*>(kept); }

std::string quoted_name(std::string_view name) {
  std::string out = "\"";
  for (const char c : name) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

std::string_view text_argument(sqlite3_value* value) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
  if (text == nullptr) return {};
  return {text, static_cast<std::size_t>(sqlite3_value_bytes(value))};
}

// A blob the statement keeps is handed over in place; anything else is copied.
void give(sqlite3_context* ctx, sqlite3_value* value, bool kept) noexcept {
  if (value == nullptr) sqlite3_result_null(ctx);
  else if (kept && blob_bytes(value) != nullptr) {
    sqlite3_result_blob(ctx, sqlite3_value_blob(value), sqlite3_value_bytes(value), SQLITE_STATIC);
  } else sqlite3_result_value(ctx, value);
}

// The value of row `row`, read from the table the arguments name.
std::unique_ptr<OwnedValue> read_held_value(sqlite3_context* ctx, std::string_view table, std::string_view column,
                                            sqlite3_int64 row) {
  sqlite3* db = sqlite3_context_db_handle(ctx);
  const sqlite::StmtHandle read = sqlite::prepare(
      db, "SELECT " + quoted_name(column) + " FROM temp." + quoted_name(table) + " WHERE \"__rn\" = ?1");
  sqlite::check(db, sqlite3_bind_int64(read.get(), 1, row));
  const int rc = sqlite3_step(read.get());
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) throw sqlite::error(db, rc);
  auto owned = std::make_unique<OwnedValue>(
      db, rc == SQLITE_ROW ? sqlite3_value_dup(sqlite3_column_value(read.get(), 0)) : nullptr);
  if (rc == SQLITE_ROW && owned->value == nullptr) throw std::bad_alloc();
  return owned;
}

// The place's kept values, made and handed to SQLite on its first read.
// Null when SQLite does not keep them for this place.
KeptHeldValues* kept_values(sqlite3_context* ctx) {
  if (auto* kept = static_cast<KeptHeldValues*>(sqlite3_get_auxdata(ctx, 0))) return kept;
  auto* made = new KeptHeldValues();
  // SQLite frees the entry itself when it cannot keep it.
  sqlite3_set_auxdata(ctx, 0, made, &free_kept_held_values);
  return static_cast<KeptHeldValues*>(sqlite3_get_auxdata(ctx, 0));
}

}  // namespace

void held_row_value_entry(sqlite3_context* ctx, int argc, sqlite3_value** argv) noexcept {
  try {
    if (argc != 3 || sqlite3_value_type(argv[2]) == SQLITE_NULL) {
      sqlite3_result_null(ctx);
      return;
    }
    const sqlite3_int64 row = sqlite3_value_int64(argv[2]);
    KeptHeldValues* kept = kept_values(ctx);
    if (kept != nullptr) {
      if (kept->last != nullptr && kept->last_row == row) return give(ctx, kept->last->value, true);
      if (const auto found = kept->rows.find(row); found != kept->rows.end()) {
        kept->last_row = row;
        kept->last = found->second.get();
        return give(ctx, found->second->value, true);
      }
    }
    if (kept != nullptr && kept->unkept != nullptr && kept->unkept_row == row) {
      return give(ctx, kept->unkept->value, false);
    }
    const std::string_view table = text_argument(argv[0]);
    const std::string_view column = text_argument(argv[1]);
    if (!table.starts_with(kHeldTablePrefix) || column.empty()) {
      throw EngineError(ErrorKind::Internal, "held row value outside the engine's row tables");
    }
    if (kept == nullptr) return give(ctx, read_held_value(ctx, table, column, row)->value, false);
    sqlite3* db = sqlite3_context_db_handle(ctx);
    SharedHeldValues* shared = shared_values(db);
    HeldKey key{std::string(table), std::string(column), row};
    std::shared_ptr<const OwnedValue> held;
    if (const auto found = shared->values.find(key); found != shared->values.end()) held = found->second.lock();
    if (held == nullptr) {
      std::unique_ptr<OwnedValue> owned = read_held_value(ctx, table, column, row);
      const std::size_t size =
          owned->value == nullptr ? 0 : static_cast<std::size_t>(sqlite3_value_bytes(owned->value));
      if (!kept->rows.empty() && kept->bytes + size > kMaxKeptBytes) {
        give(ctx, owned->value, false);
        kept->unkept_row = row;
        kept->unkept = std::move(owned);
        return;
      }
      note_stable_bytes(db, blob_bytes(owned->value));
      owned->shared_as = key;
      held = std::shared_ptr<const OwnedValue>(std::move(owned));
      shared->values.insert_or_assign(std::move(key), held);
    }
    const std::size_t size = held->value == nullptr ? 0 : static_cast<std::size_t>(sqlite3_value_bytes(held->value));
    if (!kept->rows.empty() && kept->bytes + size > kMaxKeptBytes) return give(ctx, held->value, false);
    kept->bytes += size;
    kept->last_row = row;
    kept->last = held.get();
    kept->rows.emplace(row, held);
    give(ctx, kept->last->value, true);
  } catch (...) {
    report_current_exception(ctx);
  }
}

}  // namespace zarn::types::sql_functions
