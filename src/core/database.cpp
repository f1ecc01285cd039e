#include "core/database.h"

#include <sqlite3.h>

#include <utility>

#include "core/backends/default/connection.h"
#include "core/backends/default/entity_value_function.h"
#include "core/backends/default/fulltext/fulltext_reconcile.h"
#include "core/backends/default/fulltext/fulltext_index_def.h"
#include "core/backends/default/migration.h"
#include "core/backends/default/schema.h"
#include "core/backends/default/vector/embedder_registry.h"
#include "core/backends/default/vector/sidecar_check.h"
#include "core/backends/default/vector/vector_reconcile.h"
#include "core/readonly_connection.h"
#include "types/sql_functions/registration.h"

namespace zarn {
namespace {

// The steps every open shares once the stored version is acceptable.
void prepare_accepted_connection(sqlite3* db) {
  types::register_sql_functions(db);
  backend::register_entity_value_function(db);
}

// Adds the graph tables to a file without them. A table of the file's own
// that has a name of Zarn's but another shape makes the file one Zarn cannot
// use, which the host should hear as such, not as an internal fault.
void create_graph_schema_in_file(sqlite3* db) {
  try {
    schema::create_graph_schema(db);
  } catch (const EngineError& e) {
    if (e.kind() != ErrorKind::Sqlite || is_environment_failure(e.code())) throw;
    throw incompatible_database("a table of the file clashes with Zarn's: " + e.message());
  }
}

}  // namespace

Database::Database(sqlite::DbHandle conn, std::optional<std::string> path)
    : conn_(std::move(conn)),
      prepared_statements_(PreparedStatements::attach(conn_.get())),
      embedder_registry_(std::make_shared<backend::vector::EmbedderRegistry>()) {
  if (path) {
    fulltext_root_ = backend::fulltext::fulltext_sidecar_root(*path);
    vector_root_ = backend::vector::vector_sidecar_root(*path);
    // A file damaged in place since an earlier check is found at this open.
    backend::vector::forget_checked_vector_sidecars();
  }
  schema_version_ = backend::read_user_version(conn_.get());
  // The function registry is built with the handle (function_registry_);
  // the catalog caches load on first use.
}

Database Database::open(std::optional<std::string_view> path) {
  if (!path || *path == ":memory:") return open_in_memory();
  const std::string file(*path);
  sqlite::DbHandle conn = backend::open_connection(file.c_str(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  backend::apply_connection_pragmas(conn.get());
  const std::int32_t version = backend::read_user_version(conn.get());
  if (version == 0) {
    create_graph_schema_in_file(conn.get());
  } else if (version < schema::kMinimumSchemaVersion) {
    throw incompatible_database(schema::older_version_message(version));
  } else if (version > schema::kCurrentSchemaVersion) {
    throw incompatible_database(schema::newer_version_message(version));
  }
  prepare_accepted_connection(conn.get());
  Database db(std::move(conn), file);
  if (db.schema_version_ >= schema::kCurrentSchemaVersion) {
    // Sidecars are repaired before any statement can read them.
    backend::fulltext::reconcile_fulltext_sidecars(db.connection(), *db.fulltext_root_);
    backend::vector::reconcile_vector_sidecars(db.connection(), *db.vector_root_);
  }
  return db;
}

Database Database::open_in_memory() {
  sqlite::DbHandle conn = backend::open_connection(
      ":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
  backend::apply_connection_pragmas(conn.get());
  schema::create_graph_schema(conn.get());
  prepare_accepted_connection(conn.get());
  return Database(std::move(conn), std::nullopt);
}

Database Database::open_readonly(std::string_view path) {
  const std::string file(path);
  // Made first, so that a refused open also puts the files back once its
  // connection has closed.
  auto wal_files = std::make_unique<ReadonlyWalFiles>(file);
  sqlite::DbHandle conn = open_readonly_connection(file);
  const std::int32_t v = backend::read_user_version(conn.get());
  const auto current = std::to_string(schema::kCurrentSchemaVersion);
  if (v == 0) {
    throw incompatible_database("Zarn read-only open requires an initialized database at schema version " +
                            current + "; found version 0. Open with the initializer path first.");
  }
  if (v < schema::kMinimumSchemaVersion) {
    throw incompatible_database("Zarn read-only open requires at least schema version " +
                            std::to_string(schema::kMinimumSchemaVersion) + "; found older version " +
                            std::to_string(v) + ". Open with a compatible migrator first.");
  }
  if (v > schema::kCurrentSchemaVersion) {
    throw incompatible_database("Zarn read-only open requires schema version " + current +
                            "; found newer version " + std::to_string(v) + ".");
  }
  prepare_accepted_connection(conn.get());
  Database db(std::move(conn), file);
  db.readonly_wal_files_ = std::move(wal_files);
  return db;
}

bool Database::needs_migration() const noexcept {
  return schema_version_ < schema::kCurrentSchemaVersion;
}

// Both run transactions of their own: a stream still holding the
// connection lets go first.
MigrationReport Database::migrate() {
  statement_hold_.make_way();
  return migrate_database(conn_.get(), schema_version_);
}

void Database::vacuum() {
  statement_hold_.make_way();
  vacuum_database(conn_.get(), schema_version_);
}

}  // namespace zarn
