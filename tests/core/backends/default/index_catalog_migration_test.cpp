// The schema sections the migrations re-run, and the test that finds catalog
// tables created before relationship indexes existed.

#include "core/backends/default/index_catalog_migration.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "base/sqlite_handle.h"
#include "core/backends/default/schema.h"

namespace zarn {
namespace {

// Every call opens its own private in-memory database, so tables made by one test cannot be seen
// by another. The open is checked with EXPECT_EQ because gtest's ASSERT macros need a function
// that returns void.
sqlite::DbHandle memory_db() {
  sqlite3* raw = nullptr;
  EXPECT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
  return sqlite::DbHandle(raw);
}

TEST(SchemaSections, SliceTheBatchAtTheirMarkers) {
  const std::string& batch = schema::pg_schema();
  const std::string_view shape = schema::graph_shape_schema_section();
  const std::string_view fulltext = schema::fulltext_schema_section();
  const std::string_view vector = schema::vector_schema_section();
  EXPECT_TRUE(shape.starts_with("CREATE TABLE IF NOT EXISTS graph_shape_node_scope"));
  EXPECT_TRUE(fulltext.starts_with("CREATE TABLE IF NOT EXISTS zarn_fulltext_index_catalog"));
  EXPECT_TRUE(vector.starts_with("CREATE TABLE IF NOT EXISTS zarn_vector_index_catalog"));
  // The graph-shape section runs up to the full-text one; each ends before its marker.
  EXPECT_EQ(shape.data() + shape.size(), fulltext.data());
  // These views are built from the end of each section onwards, which works only because the
  // sections are slices of the batch text and not copies of it. The lengths 23 and 21 are those of
  // the two marker lines.
  EXPECT_EQ(std::string_view(fulltext.data() + fulltext.size(), 23), "-- End fulltext schema.");
  EXPECT_EQ(std::string_view(vector.data() + vector.size(), 21), "-- End vector schema.");
  EXPECT_TRUE(batch.ends_with("PRAGMA user_version = 9;\n"));
}

TEST(TableLacksRelationshipKind, OnlyForExistingOlderTables) {
  sqlite::DbHandle db = memory_db();
  sqlite::exec_batch(db.get(),
                     "CREATE TABLE old_dirty (entity_kind TEXT CHECK(entity_kind IN ('NODE')), id INTEGER);");
  // A section is a view into the middle of the batch with no terminator at its end, so it is
  // copied into a string before it is passed as a C string.
  sqlite::exec_batch(db.get(), std::string(schema::fulltext_schema_section()).c_str());
  EXPECT_TRUE(backend::table_lacks_relationship_kind(db.get(), "old_dirty"));
  EXPECT_FALSE(backend::table_lacks_relationship_kind(db.get(), "zarn_fulltext_dirty"));
  EXPECT_FALSE(backend::table_lacks_relationship_kind(db.get(), "no_such_table"));
}

// Catalogs that already accept relationships are left as they are.
TEST(RebuildIndexCatalogsRelaxed, NothingToDoForCurrentTables) {
  sqlite::DbHandle db = memory_db();
  sqlite::exec_batch(db.get(), std::string(schema::fulltext_schema_section()).c_str());
  sqlite::exec_batch(db.get(), std::string(schema::vector_schema_section()).c_str());
  backend::rebuild_index_catalogs_relaxed(db.get());
  // sqlite_master keeps the text of each CREATE statement, so the two matches show that both
  // column declarations are still in place after the call.
  EXPECT_EQ(sqlite::query_int(
                db.get(),
                "SELECT count(*) FROM sqlite_master WHERE sql LIKE '%index_name TEXT NOT NULL PRIMARY KEY%'"),
            2);
}

}  // namespace
}  // namespace zarn
