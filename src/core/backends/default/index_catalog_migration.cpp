/*
 * Moves the index catalog tables to another definition by renaming each one, creating it anew
 * under its own name, copying the rows and dropping the renamed copy. A RebuildPlan holds the
 * suffix, key form and table order; rebuild_script turns it into one SQL batch, which the two
 * public rebuild functions run. One of them first looks for a table with an outdated definition,
 * the other first refuses NULL index names. The batch contains no BEGIN or COMMIT of its own.
 */
#include "core/backends/default/index_catalog_migration.h"

#include <sqlite3.h>

#include <string>
#include <vector>

#include "base/engine_error.h"
#include "base/sqlite_handle.h"
#include "core/backends/default/schema.h"

namespace zarn::backend {
namespace {

using schema::CatalogTable;

// Tables that share their old copies: renamed, recreated and filled first,
// then their old copies dropped, children before the parent they reference.
struct RebuildGroup {
  // Parents come first, so the rows a child refers to are already in the new parent when the child
  // is filled.
  std::vector<CatalogTable> copy;
  std::vector<CatalogTable> drop_old;
};

struct RebuildPlan {
  std::string_view suffix;
  schema::IndexNameKey key;
  std::vector<CatalogTable> leftovers;  // old copies a failed run may have left
  std::vector<RebuildGroup> groups;
};

const RebuildPlan kRelaxedPlan{
    "__relax_old",
    schema::IndexNameKey::Relaxed,
    {CatalogTable::FulltextDirty, CatalogTable::FulltextCatalog, CatalogTable::VectorRowCache,
     CatalogTable::VectorDirty, CatalogTable::VectorCatalog},
    {{{CatalogTable::FulltextCatalog, CatalogTable::FulltextDirty},
      {CatalogTable::FulltextDirty, CatalogTable::FulltextCatalog}},
     {{CatalogTable::VectorCatalog, CatalogTable::VectorDirty, CatalogTable::VectorRowCache},
      {CatalogTable::VectorDirty, CatalogTable::VectorRowCache, CatalogTable::VectorCatalog}}},
};

// The full-text dirty table already has its final form and is left alone.
const RebuildPlan kNotNullPkPlan{
    "__not_null_pk_old",
    schema::IndexNameKey::NotNull,
    {CatalogTable::FulltextCatalog, CatalogTable::VectorRowCache, CatalogTable::VectorDirty,
     CatalogTable::VectorCatalog},
    {{{CatalogTable::FulltextCatalog}, {CatalogTable::FulltextCatalog}},
     {{CatalogTable::VectorCatalog, CatalogTable::VectorDirty, CatalogTable::VectorRowCache},
      {CatalogTable::VectorDirty, CatalogTable::VectorRowCache, CatalogTable::VectorCatalog}}},
};

std::string rebuild_script(const RebuildPlan& plan) {
  const auto old_name = [&plan](CatalogTable table) {
    return std::string(schema::catalog_table_name(table)) + std::string(plan.suffix);
  };
  std::string sql;
  // A rename fails if its target name is taken, so copies left by an earlier run have to go first.
  for (CatalogTable table : plan.leftovers) sql += "DROP TABLE IF EXISTS " + old_name(table) + ";\n";
  for (const RebuildGroup& group : plan.groups) {
    for (CatalogTable table : group.copy) {
      const std::string name(schema::catalog_table_name(table));
      const std::string columns(schema::catalog_table_columns(table));
      sql += "ALTER TABLE " + name + " RENAME TO " + old_name(table) + ";\n";
      // The rename has just freed the name, so a plain CREATE fails on an unexpected table instead
      // of silently keeping it.
      sql += schema::catalog_table_sql(table, name, plan.key, /*if_not_exists=*/false) + ";\n";
      // Naming the columns on both sides makes the copy independent of the order in which the old
      // table holds them.
      sql +=
          "INSERT INTO " + name + " (" + columns + ") SELECT " + columns + " FROM " + old_name(table) + ";\n";
    }
    for (CatalogTable table : group.drop_old) sql += "DROP TABLE " + old_name(table) + ";\n";
  }
  return sql;
}

void refuse_null_index_names(sqlite3* db, std::string_view catalog) {
  const std::string table(catalog);
  if (sqlite::query_int(db, "SELECT COUNT(*) FROM " + table + " WHERE index_name IS NULL") > 0) {
    throw incompatible_database("cannot migrate " + table + ": index_name contains NULL values");
  }
}

}  // namespace

bool table_lacks_relationship_kind(sqlite3* db, std::string_view table) {
  sqlite::StmtHandle stmt = sqlite::prepare(db,
                                            "SELECT sql\n"
                                            "                   FROM sqlite_master\n"
                                            "                  WHERE type = 'table'\n"
                                            "                    AND name = ?1");
  sqlite::check(
      db, sqlite3_bind_text(stmt.get(), 1, table.data(), static_cast<int>(table.size()), SQLITE_TRANSIENT));
  const int rc = sqlite3_step(stmt.get());
  // A table that does not exist has nothing to migrate.
  if (rc == SQLITE_DONE) return false;
  if (rc != SQLITE_ROW) throw sqlite::error(db, rc);
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0));
  // sqlite_master keeps the CREATE statement as text; the quotes in the pattern make it match the
  // string literal rather than a bare word.
  return text == nullptr || std::string_view(text).find("'RELATIONSHIP'") == std::string_view::npos;
}

void rebuild_index_catalogs_relaxed(sqlite3* db) {
  for (CatalogTable table : schema::kCatalogTables) {
    if (table_lacks_relationship_kind(db, schema::catalog_table_name(table))) {
      // One outdated table is enough, because the script rebuilds every table of the plan; hence
      // the return after a single run.
      sqlite::exec_batch(db, rebuild_script(kRelaxedPlan).c_str());
      return;
    }
  }
}

void rebuild_index_catalogs_not_null_pk(sqlite3* db) {
  // Both catalogs are checked before the script runs, so a refusal leaves the tables as they were.
  refuse_null_index_names(db, schema::catalog_table_name(CatalogTable::FulltextCatalog));
  refuse_null_index_names(db, schema::catalog_table_name(CatalogTable::VectorCatalog));
  sqlite::exec_batch(db, rebuild_script(kNotNullPkPlan).c_str());
}

}  // namespace zarn::backend
