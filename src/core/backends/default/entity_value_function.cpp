#include "core/backends/default/entity_value_function.h"

#include <sqlite3.h>

#include <cstddef>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>

#include "base/engine_error.h"
#include "base/sqlite_handle.h"
#include "core/backends/default/sql/entity_json.h"
#include "types/sql_function_entry.h"

namespace zarn::backend {

namespace {

// Past these the values of a place are built per row again, uncached.
constexpr std::size_t kMaxCachedValues = 1 << 14;
constexpr std::size_t kMaxCachedBytes = std::size_t{16} << 20;

// The values one place of a statement built, by id, with the statement that
// builds them. SQLite keeps it while the form argument (a constant) stays the
// same and frees it when the statement ends.
struct BuiltEntityValues {
  sqlite::StmtHandle build;
  std::unordered_map<sqlite3_int64, sqlite3_value*> values;
  std::size_t bytes = 0;
  BuiltEntityValues() = default;
  BuiltEntityValues(const BuiltEntityValues&) = delete;
  BuiltEntityValues& operator=(const BuiltEntityValues&) = delete;
  ~BuiltEntityValues() {
    for (auto& entry : values) sqlite3_value_free(entry.second);
  }
};

void free_built_values(void* built) noexcept { delete static_cast<BuiltEntityValues*>(built); }

sqlite::StmtHandle prepare_build(sqlite3* db, sqlite3_value* form) {
  const int n = sqlite3_value_int(form);
  if (sqlite3_value_type(form) != SQLITE_INTEGER || n < 0 || n >= sql::kEntityValueForms) {
    throw internal_error("unknown entity value form");
  }
  return sqlite::prepare(db, "SELECT " + sql::entity_value_in_place_sql(static_cast<sql::EntityValueForm>(n), "?1"));
}

// Runs the build for `id`; the row's value stays valid until the next step
// or reset of the statement.
sqlite3_value* build_value(sqlite3* db, sqlite3_stmt* build, sqlite3_value* id) {
  sqlite3_reset(build);
  sqlite::check(db, sqlite3_bind_value(build, 1, id));
  const int rc = sqlite3_step(build);
  if (rc != SQLITE_ROW) throw sqlite::error(db, rc);
  return sqlite3_column_value(build, 0);
}

void entity_value_entry(sqlite3_context* ctx, int argc, sqlite3_value** argv) noexcept {
  try {
    if (argc != 2 || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
      sqlite3_result_null(ctx);
      return;
    }
    sqlite3_value* id = argv[1];
    const bool by_integer = sqlite3_value_type(id) == SQLITE_INTEGER;
    auto* built = static_cast<BuiltEntityValues*>(sqlite3_get_auxdata(ctx, 0));
    if (built != nullptr && by_integer) {
      if (const auto it = built->values.find(sqlite3_value_int64(id)); it != built->values.end()) {
        sqlite3_result_value(ctx, it->second);
        return;
      }
    }
    sqlite3* db = sqlite3_context_db_handle(ctx);
    std::unique_ptr<BuiltEntityValues> fresh;
    if (built == nullptr) {
      fresh = std::make_unique<BuiltEntityValues>();
      fresh->build = prepare_build(db, argv[0]);
      built = fresh.get();
    }
    sqlite3_value* value = build_value(db, built->build.get(), id);
    sqlite3_result_value(ctx, value);
    if (by_integer && built->values.size() < kMaxCachedValues && built->bytes < kMaxCachedBytes) {
      sqlite3_value* kept = sqlite3_value_dup(value);
      if (kept == nullptr) throw std::bad_alloc();
      try {
        built->values.emplace(sqlite3_value_int64(id), kept);
      } catch (...) {
        sqlite3_value_free(kept);
        throw;
      }
      built->bytes += static_cast<std::size_t>(sqlite3_value_bytes(kept));
    }
    sqlite3_reset(built->build.get());
    // SQLite may free the entry inside this call, so it is handed over last.
    if (fresh != nullptr) sqlite3_set_auxdata(ctx, 0, fresh.release(), &free_built_values);
  } catch (...) {
    types::report_current_exception(ctx);
  }
}

}  // namespace

void register_entity_value_function(sqlite3* db) {
  // Deterministic within a statement, which is as long as SQLite may reuse
  // a result.
  const int rc = sqlite3_create_function_v2(db, "zarn_entity_value", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                                            nullptr, &entity_value_entry, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) throw sqlite_error(rc, sqlite3_errstr(rc));
}

}  // namespace zarn::backend
