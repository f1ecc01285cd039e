#include "types/sql_functions/held_rows.h"

#include <sqlite3.h>

#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "base/engine_error.h"
#include "base/sqlite_handle.h"
#include "types/sql_function_entry.h"

namespace zarn::types::sql_functions {

namespace {

// Only the engine's own row tables are read.
constexpr std::string_view kHeldTablePrefix = "__binds_";

// The value last read at one place of a statement, with its row number.
// SQLite keeps it while the table and column arguments (constants) stay the
// same, and frees it when the statement ends, so no entry outlives the
// table it was read from.
struct LastHeldValue {
  sqlite3_int64 row = 0;
  sqlite3_value* value = nullptr;  // null when the table has no such row
  LastHeldValue() = default;
  LastHeldValue(const LastHeldValue&) = delete;
  LastHeldValue& operator=(const LastHeldValue&) = delete;
  ~LastHeldValue() { sqlite3_value_free(value); }
};

void free_last_held_value(void* last) noexcept { delete static_cast<LastHeldValue*>(last); }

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

void give(sqlite3_context* ctx, const LastHeldValue& last) noexcept {
  if (last.value == nullptr) sqlite3_result_null(ctx);
  else sqlite3_result_value(ctx, last.value);
}

}  // namespace

void held_row_value_entry(sqlite3_context* ctx, int argc, sqlite3_value** argv) noexcept {
  try {
    if (argc != 3 || sqlite3_value_type(argv[2]) == SQLITE_NULL) {
      sqlite3_result_null(ctx);
      return;
    }
    const sqlite3_int64 row = sqlite3_value_int64(argv[2]);
    if (const auto* last = static_cast<const LastHeldValue*>(sqlite3_get_auxdata(ctx, 0));
        last != nullptr && last->row == row) {
      give(ctx, *last);
      return;
    }
    const std::string_view table = text_argument(argv[0]);
    const std::string_view column = text_argument(argv[1]);
    if (!table.starts_with(kHeldTablePrefix) || column.empty()) {
      throw EngineError(ErrorKind::Internal, "held row value outside the engine's row tables");
    }
    sqlite3* db = sqlite3_context_db_handle(ctx);
    const sqlite::StmtHandle read = sqlite::prepare(
        db, "SELECT " + quoted_name(column) + " FROM temp." + quoted_name(table) + " WHERE \"__rn\" = ?1");
    sqlite::check(db, sqlite3_bind_int64(read.get(), 1, row));
    const int rc = sqlite3_step(read.get());
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) throw sqlite::error(db, rc);
    auto last = std::make_unique<LastHeldValue>();
    last->row = row;
    last->value = rc == SQLITE_ROW ? sqlite3_value_dup(sqlite3_column_value(read.get(), 0)) : nullptr;
    if (rc == SQLITE_ROW && last->value == nullptr) throw std::bad_alloc();
    give(ctx, *last);
    // SQLite may free the entry inside this call, so it is handed over last.
    sqlite3_set_auxdata(ctx, 0, last.release(), &free_last_held_value);
  } catch (...) {
    report_current_exception(ctx);
  }
}

}  // namespace zarn::types::sql_functions
