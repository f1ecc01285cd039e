#pragma once
// The database handle: one SQLite connection and everything the engine keeps
// per database between calls. One thread at a time; the host serialises calls.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/sqlite_handle.h"
#include "core/backends/default/catalog/catalog_cache.h"
#include "core/backends/default/store.h"
#include "core/bind/bind_vtab.h"
#include "core/bound_plans.h"
#include "core/bind/bound_sources.h"
#include "core/live_tables.h"
#include "core/prepared_statements.h"
#include "core/readonly_wal_files.h"
#include "core/statement_hold.h"
#include "core/engine/ir/function_registry.h"
#include "core/statement_cache.h"

namespace zarn {

namespace backend::vector {
class EmbedderRegistry;
}

struct MigrationReport;

class Database {
 public:
  // A file path opens (creating when missing) read-write; no path or
  // ":memory:" opens an in-memory database. Throws EngineError (Message or
  // Sqlite) carrying the text the host sees.
  static Database open(std::optional<std::string_view> path);
  static Database open_in_memory();
  // An existing, initialised file, read-only; nothing is written, and the
  // -wal and -shm files SQLite creates to read it go again at close (under
  // the rule of ReadonlyWalFiles). Where they cannot be created the file is
  // read without them when that is safe (core/readonly_connection.h).
  static Database open_readonly(std::string_view path);

  Database(Database&&) noexcept = default;
  // Replacing a handle would close its connection before its prepared
  // statements let go of it.
  Database& operator=(Database&&) = delete;

  sqlite3* connection() const noexcept { return conn_.get(); }
  std::int32_t schema_version() const noexcept { return schema_version_; }
  bool needs_migration() const noexcept;
  const std::optional<std::string>& fulltext_root() const noexcept { return fulltext_root_; }
  const std::optional<std::string>& vector_root() const noexcept { return vector_root_; }

  // Upgrades a version 3-8 file to the current version in one transaction.
  MigrationReport migrate();
  // VACUUM plus a truncating WAL checkpoint; current version only.
  void vacuum();

  // The id of the next EXPLAIN plan (1 for the first of the handle); it also
  // names the plan's savepoint.
  std::uint64_t take_savepoint_number() noexcept { return savepoint_counter_++; }

  // Statement savepoints are named by their nesting depth, so the few texts
  // opening and ending them stay prepared. Entering gives the new depth;
  // leaving a depth leaves those inside it too, as SQLite ends them.
  std::size_t enter_statement_savepoint() noexcept { return ++statement_savepoint_depth_; }
  void leave_statement_savepoint(std::size_t depth) noexcept { statement_savepoint_depth_ = depth - 1; }

  // The dictionaries and label groups seen so far; empty at open, loaded on
  // first use, snapshotted by transactions and savepoints.
  backend::catalog::CatalogCache& catalog() noexcept { return catalog_; }
  const backend::catalog::CatalogCache& catalog() const noexcept { return catalog_; }

  // The view the planners and the runtime work through.
  backend::Store store() noexcept {
    return {conn_.get(), schema_version_, catalog_, function_registry_, fulltext_root_, vector_root_, embedder_registry_};
  }

  // Checked statements of the most recently run texts.
  StatementCache& statement_cache() noexcept { return statement_cache_; }

  // Plans of reads whose parameters are bound values, per text and kinds.
  BoundPlans& bound_plans() noexcept { return bound_plans_; }

  // SQLite statements of recently run result SELECTs, kept prepared.
  PreparedStatements& prepared_statements() noexcept { return *prepared_statements_; }

  // The Cypher functions and aggregates lowering knows; built at open.
  const engine::ir::FunctionRegistry& function_registry() const noexcept { return function_registry_; }

  // The bind modules of the connection and the sources bound on the handle
  // outside a transaction.
  bind::BindModules& bind_modules() noexcept { return *bind_modules_; }
  bind::BoundSources& bound_sources() noexcept { return bound_sources_; }
  // The result tables handed out on the connection that still read SQLite.
  LiveTables& live_tables() noexcept { return live_tables_; }
  // The stream that waits for the host while it holds the connection's
  // transaction or a savepoint; what starts next asks it to let go.
  StatementHold& statement_hold() noexcept { return statement_hold_; }

  // The host's vector embedders by name, shared with running statements.
  const std::shared_ptr<backend::vector::EmbedderRegistry>& embedder_registry() const noexcept {
    return embedder_registry_;
  }

 private:
  Database(sqlite::DbHandle conn, std::optional<std::string> path);

  // Declared before the connection: destroyed after it closes. The read-only
  // open's files are put back only then.
  std::unique_ptr<ReadonlyWalFiles> readonly_wal_files_;
  // The modules' client data: declared before the connection so that it is
  // destroyed after the connection closes.
  std::unique_ptr<bind::BindModules> bind_modules_ = std::make_unique<bind::BindModules>();
  sqlite::DbHandle conn_;
  // Declared after the connection: destroyed (its statements finalised)
  // before the connection closes.
  std::shared_ptr<PreparedStatements> prepared_statements_;
  std::optional<std::string> fulltext_root_;
  std::optional<std::string> vector_root_;
  std::int32_t schema_version_ = 0;
  std::uint64_t savepoint_counter_ = 1;
  std::size_t statement_savepoint_depth_ = 0;
  engine::ir::FunctionRegistry function_registry_;
  backend::catalog::CatalogCache catalog_;
  StatementCache statement_cache_;
  BoundPlans bound_plans_;
  bind::BoundSources bound_sources_;
  LiveTables live_tables_;
  StatementHold statement_hold_;
  std::shared_ptr<backend::vector::EmbedderRegistry> embedder_registry_;
};

}  // namespace zarn
