// The stored format a new database receives, and which files an open accepts.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "old_schema_fixtures.h"
#include "raw_sqlite.h"
#include "zarn.h"

namespace {

using zarn_test::RawDb;
using zarn_test::ScratchDir;

// Holds its own copy of the message, so it stays usable after the C string and the handle are
// released.
struct OpenResult {
  int32_t status;
  std::string message;
};

// Opens the file through the chosen entry point and closes it at once, so the caller can then
// inspect the file with raw SQL. A call that sets no error text gives an empty message.
OpenResult try_open(const std::string& path, bool readonly) {
  zarn_db* db = nullptr;
  char* err = nullptr;
  const int32_t status =
      readonly ? zarn_open_existing_readonly(path.c_str(), &db, &err) : zarn_open(path.c_str(), &db, &err);
  // The text has to be copied before the next line frees it.
  OpenResult result{status, err != nullptr ? err : ""};
  zarn_string_free(err);
  zarn_close(db);
  return result;
}

// Returns void because the ASSERT macros need it. A failing ASSERT leaves only this helper, and
// the calling test goes on. needs is 1 when the stored version is behind the current one and 0
// otherwise.
void expect_version(zarn_db* db, int32_t version, int32_t needs) {
  // Starts at a value no caller expects, so a call that reports success without filling in its
  // output still fails the comparison.
  int32_t got = -1;
  int32_t got_needs = -1;
  ASSERT_EQ(zarn_schema_version(db, &got, nullptr), ZARN_OK);
  ASSERT_EQ(zarn_needs_migration(db, &got_needs, nullptr), ZARN_OK);
  EXPECT_EQ(got, version);
  EXPECT_EQ(got_needs, needs);
}

TEST(NewDatabase, FileGetsTheCurrentSchema) {
  ScratchDir dir;
  const std::string path = dir.file("graph.db");
  zarn_db* db = nullptr;
  ASSERT_EQ(zarn_open(path.c_str(), &db, nullptr), ZARN_OK);
  expect_version(db, 9, 0);
  zarn_close(db);

  // Opened after the engine's handle is closed, so these checks see what was stored in the file,
  // read with plain SQL.
  RawDb raw(path);
  EXPECT_EQ(raw.integer("PRAGMA user_version"), 9);
  EXPECT_EQ(raw.rows("PRAGMA journal_mode"), "wal");
  EXPECT_EQ(raw.integer("PRAGMA page_size"), 4096);
  // The whole list is compared, so adding, renaming or dropping a table means changing this text
  // too. The filter leaves out SQLite's own tables, such as the sqlite_sequence it keeps for
  // AUTOINCREMENT.
  EXPECT_EQ(raw.rows("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                     "ORDER BY name"),
            "edge,edge_property,edge_type,graph_shape_edge_property,graph_shape_edge_scope,"
            "graph_shape_node_property,graph_shape_node_scope,key_dict,label_group,label_group_member,"
            "label_type,node,node_property,zarn_fulltext_dirty,zarn_fulltext_index_catalog,zarn_index_meta,"
            "zarn_vector_dirty,zarn_vector_embedding_row_cache,zarn_vector_index_catalog");
  // The filter hides the automatic indexes that SQLite makes for UNIQUE and PRIMARY KEY
  // constraints, leaving those created by name.
  EXPECT_EQ(raw.rows("SELECT name FROM sqlite_master WHERE type = 'index' AND name NOT LIKE 'sqlite_%' "
                     "ORDER BY name"),
            "idx_edge_from_type_to_id,idx_edge_to_type_from_id,idx_edge_type_from_to_id,"
            "idx_edge_type_to_from_id,idx_lgm_type_group,idx_node_label_group,idx_np_key_num,"
            "idx_np_key_txt12,idx_np_keyid_node");
  // Five tables each have a pair of triggers, one against DELETE and one against UPDATE.
  EXPECT_EQ(raw.rows("SELECT name FROM sqlite_master WHERE type = 'trigger' ORDER BY name"),
            "edge_type_no_delete,edge_type_no_update,key_dict_no_delete,key_dict_no_update,"
            "label_group_member_no_delete,label_group_member_no_update,label_group_no_delete,"
            "label_group_no_update,label_type_no_delete,label_type_no_update");
  // Group 1 is the group without labels: its signature is empty and its label list is []. New
  // nodes fall back to it, so it must exist from the start.
  EXPECT_EQ(raw.rows("SELECT id, signature, labels_json FROM label_group"), "1||[]");
  // Searches the stored CREATE TABLE text, so even the spacing of the column definition counts.
  EXPECT_EQ(raw.rows("SELECT name FROM sqlite_master WHERE sql LIKE '%index_name TEXT NOT NULL PRIMARY KEY%' "
                     "ORDER BY name"),
            "zarn_fulltext_index_catalog,zarn_vector_index_catalog");
}

TEST(NewDatabase, InMemoryForNullPathAndMemoryName) {
  // The cast gives both list elements the type const char*; with a bare nullptr the loop could not
  // deduce one element type.
  for (const char* path : {static_cast<const char*>(nullptr), ":memory:"}) {
    zarn_db* db = nullptr;
    ASSERT_EQ(zarn_open(path, &db, nullptr), ZARN_OK);
    expect_version(db, 9, 0);
    zarn_close(db);
  }
}

// The graph tables behave as the rest of the engine relies on: dictionaries
// are append-only, a node without a group has no labels, deletes cascade.
TEST(NewDatabase, GraphTableRules) {
  ScratchDir dir;
  const std::string path = dir.file("graph.db");
  zarn_db* db = nullptr;
  ASSERT_EQ(zarn_open(path.c_str(), &db, nullptr), ZARN_OK);
  zarn_close(db);

  RawDb raw(path);
  // SQLite keeps this setting per connection, and without it the cascades checked below might not
  // run.
  raw.exec("PRAGMA foreign_keys = ON;");
  zarn_test::seed_graph(raw);
  EXPECT_EQ(raw.try_exec("DELETE FROM key_dict WHERE id = 3"), "key_dict is append-only");
  EXPECT_EQ(raw.try_exec("UPDATE label_type SET type = 'X' WHERE id = 1"), "label_type is immutable");
  EXPECT_EQ(raw.try_exec("DELETE FROM label_group_member"), "label_group_member is append-only");
  // Names no column, so label_group_id comes from the column default. The next line looks for id
  // 4, which relies on the seeded nodes ending at id 3.
  raw.exec("INSERT INTO node DEFAULT VALUES;");
  EXPECT_EQ(raw.rows("SELECT label_group_id FROM node WHERE id = 4"), "1");
  // One delete has to clear the edges of the node, then the properties of those edges, as well as
  // the node's own properties. The edge tables are expected to be empty, so each seeded edge must
  // touch node 1.
  raw.exec("DELETE FROM node WHERE id = 1;");
  EXPECT_EQ(raw.rows("SELECT count(*) FROM edge"), "0");
  EXPECT_EQ(raw.rows("SELECT count(*) FROM edge_property"), "0");
  EXPECT_EQ(raw.rows("SELECT count(*) FROM node_property WHERE node_id = 1"), "0");
}

// A file at version 0 that already holds part of the schema (an earlier open
// stopped half-way) is completed without duplicating rows.
TEST(NewDatabase, PartialSchemaAtVersionZeroIsCompleted) {
  ScratchDir dir;
  const std::string path = dir.file("graph.db");
  {
    // The inner block closes this connection before the engine opens the file. user_version is
    // never set, so it keeps SQLite's default of 0.
    RawDb raw(path);
    raw.exec(
        "CREATE TABLE label_group (id INTEGER PRIMARY KEY AUTOINCREMENT, signature TEXT NOT NULL UNIQUE,"
        " labels_json TEXT NOT NULL);"
        "INSERT INTO label_group VALUES (1, '', '[]');");
  }
  zarn_db* db = nullptr;
  ASSERT_EQ(zarn_open(path.c_str(), &db, nullptr), ZARN_OK);
  expect_version(db, 9, 0);
  zarn_close(db);
  RawDb raw(path);
  // The row for group 1 was already there, so completing the schema must not insert it a second
  // time.
  EXPECT_EQ(raw.rows("SELECT count(*) FROM label_group"), "1");
  EXPECT_EQ(raw.rows("SELECT count(*) FROM sqlite_master WHERE name = 'zarn_vector_embedding_row_cache'"),
            "1");
}

TEST(OpenRefusals, VersionsOutsideTheAcceptedRange) {
  struct Case {
    int user_version;  // -100: a zero-byte file
    bool readonly;
    const char* message;
  };
  // Writable opens accept 3 to 9 and treat 0 as a new file. Read-only opens also refuse 0, since
  // they cannot create the schema, and word each refusal differently.
  const Case cases[] = {
      {1, false,
       "Incompatible database: Zarn database schema version 1 is older than minimum supported version 3"},
      {-1, false,
       "Incompatible database: Zarn database schema version -1 is older than minimum supported version 3"},
      {10, false,
       "Incompatible database: Zarn database schema version 10 is newer than supported version 9"},
      {-100, true,
       "Incompatible database: Zarn read-only open requires an initialized database at schema version 9; "
       "found version 0. Open with the initializer path first."},
      {1, true,
       "Incompatible database: Zarn read-only open requires at least schema version 3; found older version "
       "1. "
       "Open with a compatible migrator first."},
      {10, true,
       "Incompatible database: Zarn read-only open requires schema version 9; found newer version 10."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ScratchDir dir;
    const std::string path = dir.file("graph.db");
    if (c.user_version == -100) {
      // SQLite reads an empty file as an empty database, whose version is 0.
      std::ofstream(path).close();
    } else {
      RawDb raw(path);
      // Writing the version makes this a real database file that still has no tables, so the count
      // after the refusal must be 0.
      raw.exec("PRAGMA user_version = " + std::to_string(c.user_version) + ";");
    }
    const OpenResult result = try_open(path, c.readonly);
    EXPECT_EQ(result.status, ZARN_EERR);
    EXPECT_EQ(result.message, c.message);
    RawDb raw(path);
    EXPECT_EQ(raw.rows("SELECT count(*) FROM sqlite_master"), "0");  // nothing was created
  }
}

TEST(OpenRefusals, ReadOnlyOpenOfMissingFileCreatesNothing) {
  ScratchDir dir;
  const std::string path = dir.file("missing.db");
  const OpenResult result = try_open(path, true);
  EXPECT_EQ(result.status, ZARN_EERR);
  // The wording is left open here; only the presence of some message is required.
  EXPECT_FALSE(result.message.empty());
  EXPECT_FALSE(std::ifstream(path).good());
}

TEST(ReadOnlyOpen, AcceptsCurrentAndOlderVersions) {
  // 9 is the current version and 5 an older one. The older file must still report 5 after the
  // open, with migration pending, which shows that a read-only open does not upgrade it.
  for (int version : {9, 5}) {
    SCOPED_TRACE(version);
    ScratchDir dir;
    const std::string path = dir.file("graph.db");
    zarn_test::build_schema_fixture(path, version);
    zarn_db* db = nullptr;
    char* err = nullptr;
    ASSERT_EQ(zarn_open_existing_readonly(path.c_str(), &db, &err), ZARN_OK) << err;
    expect_version(db, version, version < 9 ? 1 : 0);
    zarn_close(db);
  }
}

}  // namespace
