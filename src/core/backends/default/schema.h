#pragma once
// The graph storage schema: the batch that creates version 9, the batch that
// drops the trigger-maintained graph-shape bookkeeping, and the sections of
// the schema batch that migrations re-run on their own.

#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3;

namespace zarn::schema {

inline constexpr std::int32_t kCurrentSchemaVersion = 9;
inline constexpr std::int32_t kMinimumSchemaVersion = 3;

// The schema batch, executed statement by statement. Every statement
// tolerates objects and rows that already exist, so re-running it over a
// partial schema completes it; "PRAGMA user_version = 9;" is its last
// statement. Holds, in order, the graph-shape section start, the full-text
// section start, "-- End fulltext schema.", the vector section start and
// "-- End vector schema.".
const std::string& pg_schema();

// Drops the eleven graph-shape maintenance triggers and the control table;
// the runtime keeps the shape counts itself.
extern const char* const kGraphShapeTriggerDropSql;

// Slices of pg_schema(), each runnable by itself: the four graph-shape count
// tables; the two full-text catalog tables; the three vector catalog tables.
std::string_view graph_shape_schema_section();
std::string_view fulltext_schema_section();
std::string_view vector_schema_section();

// Runs the schema batch, then the trigger-drop batch (two batch calls).
void create_graph_schema(sqlite3* db);

// The five index catalog tables, in the order the catalog migrations visit them.
enum class CatalogTable { FulltextCatalog, FulltextDirty, VectorCatalog, VectorDirty, VectorRowCache };
inline constexpr CatalogTable kCatalogTables[] = {CatalogTable::FulltextCatalog, CatalogTable::FulltextDirty,
                                                  CatalogTable::VectorCatalog, CatalogTable::VectorDirty,
                                                  CatalogTable::VectorRowCache};

// How the two catalogs declare index_name: the final form rejects NULL; the
// relaxed form is the intermediate one of the version 8 catalogs.
enum class IndexNameKey { NotNull, Relaxed };

std::string_view catalog_table_name(CatalogTable table);
// The table's columns in declaration order, comma-separated.
std::string_view catalog_table_columns(CatalogTable table);
// "CREATE TABLE [IF NOT EXISTS] <table_name> (...)" with the version-9
// definition of `table` (index_name keyed as `key` on the two catalogs).
std::string catalog_table_sql(CatalogTable table, std::string_view table_name, IndexNameKey key,
                              bool if_not_exists);

// "Zarn database schema version {v} is older than minimum supported version 3"
// and the newer-version counterpart.
std::string older_version_message(std::int32_t version);
std::string newer_version_message(std::int32_t version);

}  // namespace zarn::schema
