// Database exports: open, close, schema version, migration and vacuum.

#include <string>

#include "core/backends/default/migration.h"
#include "core/backends/default/schema.h"
#include "ffi/guard.h"
#include "ffi/handles.h"

using zarn::ffi::cstr_arg;
using zarn::ffi::guarded;
using zarn::ffi::require;

extern "C" {

// Gives C callers control over a database's life: opening allocates a handle around a shared
// Database, the calls in between work through that handle, and closing deletes it. The exports
// that return a status run inside guarded, which turns exceptions into a status and message, and
// they check their pointers before touching the database. Out parameters are assigned last, so a
// failed call leaves them as they were.
ZARN_API int32_t zarn_open(const char* path, zarn_db** out_db, char** err) {
  return guarded(err, [&] {
    require(out_db != nullptr, "out_db is null");
    // A null path stays an empty optional, leaving its meaning to Database::open; the read-only
    // export refuses null instead.
    std::optional<std::string_view> file;
    if (path != nullptr) file = cstr_arg(path, "path not utf-8");
    *out_db = new zarn_db{std::make_shared<zarn::Database>(zarn::Database::open(file))};
  });
}

ZARN_API int32_t zarn_open_existing_readonly(const char* path, zarn_db** out_db, char** err) {
  return guarded(err, [&] {
    require(out_db != nullptr, "out_db is null");
    require(path != nullptr, "path is null");
    const auto file = cstr_arg(path, "path not utf-8");
    *out_db = new zarn_db{std::make_shared<zarn::Database>(zarn::Database::open_readonly(file))};
  });
}

// Closing a null handle does nothing.
ZARN_API void zarn_close(zarn_db* db) { delete db; }

ZARN_API int32_t zarn_schema_version(zarn_db* db, int32_t* out_version, char** err) {
  return guarded(err, [&] {
    require(db != nullptr && out_version != nullptr, "null argument");
    *out_version = db->rep->schema_version();
  });
}

// Reports the version constant built into the library, not the one stored in the opened database;
// db is only checked for null.
ZARN_API int32_t zarn_current_schema_version(zarn_db* db, int32_t* out_version, char** err) {
  return guarded(err, [&] {
    require(db != nullptr && out_version != nullptr, "null argument");
    *out_version = zarn::schema::kCurrentSchemaVersion;
  });
}

ZARN_API int32_t zarn_needs_migration(zarn_db* db, int32_t* out_needs, char** err) {
  return guarded(err, [&] {
    require(db != nullptr && out_needs != nullptr, "null argument");
    *out_needs = db->rep->needs_migration() ? 1 : 0;
  });
}

ZARN_API int32_t zarn_migrate(zarn_db* db, zarn_migration_report* out_report, char** err) {
  return guarded(err, [&] {
    require(db != nullptr && out_report != nullptr, "null argument");
    const zarn::MigrationReport report = db->rep->migrate();
    std::string joined;
    for (const auto& step : report.applied) {
      // The separator goes in only once something has been written, so steps a and b give "a,b"
      // with a count of 2.
      if (!joined.empty()) joined += ',';
      joined += step;
    }
    // With no applied steps the host gets null rather than an allocated empty string. Otherwise
    // the report owns this copy until zarn_migration_report_clear.
    char* applied = report.applied.empty() ? nullptr : zarn::ffi::to_host_string(joined);
    *out_report = zarn_migration_report{report.from_version, report.to_version,
                                        report.migrated ? 1 : 0, report.applied.size(), applied};
  });
}

ZARN_API void zarn_migration_report_clear(zarn_migration_report* report) {
  if (report == nullptr) return;
  zarn_string_free(report->applied);
  // Resetting the pointer makes a second clear harmless, as it then frees null. The version fields
  // and the migrated flag keep their values.
  report->applied = nullptr;
  report->applied_count = 0;
}

ZARN_API int32_t zarn_vacuum(zarn_db* db, char** err) {
  return guarded(err, [&] {
    require(db != nullptr, "null argument");
    db->rep->vacuum();
  });
}

}  // extern "C"
