// Upgrading files at versions 3 to 8, and vacuum, through the C interface.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "old_schema_fixtures.h"
#include "raw_sqlite.h"
#include "zarn.h"

namespace {

using zarn_test::RawDb;
using zarn_test::ScratchDir;

// Builds database files at older schema versions, upgrades them through the C interface and checks
// the result both through the handle and through a raw SQLite connection. Small helpers turn the C
// calls, with their status codes and owned strings, into plain C++ values the tests can compare.
// Each upgrade test follows one order: build the fixture, open it, migrate, close the handle, then
// read the file raw. Failed upgrades are run twice on the same handle, and the file must still be
// at version 8 afterwards. The vacuum tests use the same helpers and show that an old file must be
// migrated first.
struct Migration {
  int32_t status = ZARN_OK;
  std::string message;
  zarn_migration_report report{};
  std::string applied;
};

Migration migrate(zarn_db* db) {
  Migration m;
  // A sentinel no real version can equal: if it is still -1 afterwards, the call did not fill in
  // the report.
  m.report.from_version = -1;
  char* err = nullptr;
  m.status = zarn_migrate(db, &m.report, &err);
  if (err != nullptr) m.message = err;
  zarn_string_free(err);
  // The report owns this text, so it is copied before the clear below. A null pointer leaves the
  // copy empty, so "no steps" reads as "" either way.
  if (m.report.applied != nullptr) m.applied = m.report.applied;
  zarn_migration_report_clear(&m.report);
  return m;
}

int32_t stored_version(zarn_db* db) {
  // Starting at -1 keeps a failed call from passing for a real version in the caller's comparison.
  int32_t version = -1;
  EXPECT_EQ(zarn_schema_version(db, &version, nullptr), ZARN_OK);
  return version;
}

int32_t needs_migration(zarn_db* db) {
  int32_t needs = -1;
  EXPECT_EQ(zarn_needs_migration(db, &needs, nullptr), ZARN_OK);
  return needs;
}

// The expectation does not stop the test, so a failed open can still return null to the caller.
zarn_db* open_file(const std::string& path) {
  zarn_db* db = nullptr;
  char* err = nullptr;
  EXPECT_EQ(zarn_open(path.c_str(), &db, &err), ZARN_OK) << (err != nullptr ? err : "");
  zarn_string_free(err);
  return db;
}

// What every migrated file must look like, whatever version it started at.
void expect_current_layout(RawDb& raw) {
  EXPECT_EQ(raw.integer("PRAGMA user_version"), 9);
  // One query gathers leftovers of older layouts, and an empty result means there are none. The
  // escaped underscore matters: in LIKE a bare _ matches any character, so a name such as
  // "threshold" would match too.
  EXPECT_EQ(raw.rows("SELECT name FROM sqlite_master WHERE name LIKE 'graph_shape_%' AND type <> 'table' "
                     "OR name = 'graph_shape_maintenance_control' OR name LIKE '%\\_old' ESCAPE '\\'"),
            "");
  // Finds tables by the quoted word 'RELATIONSHIP' in their stored CREATE text; the doubled quotes
  // are SQL's escape for a single one.
  EXPECT_EQ(
      raw.rows("SELECT name FROM sqlite_master WHERE type = 'table' AND name LIKE 'zarn_%' "
               "AND name <> 'zarn_index_meta' AND sql LIKE '%''RELATIONSHIP''%' ORDER BY name"),
      "zarn_fulltext_dirty,zarn_fulltext_index_catalog,zarn_vector_dirty,zarn_vector_embedding_row_cache,"
      "zarn_vector_index_catalog");
  EXPECT_EQ(raw.rows("SELECT name FROM sqlite_master WHERE sql LIKE '%index_name TEXT NOT NULL PRIMARY KEY%' "
                     "ORDER BY name"),
            "zarn_fulltext_index_catalog,zarn_vector_index_catalog");
  EXPECT_EQ(raw.rows("PRAGMA foreign_key_check"), "");
  // SQLite enforces foreign keys per connection, and this raw one must ask for it, or the orphan
  // insert below could succeed.
  raw.exec("PRAGMA foreign_keys = ON;");
  // SQLite accepts NULL in a text PRIMARY KEY unless the column is also NOT NULL, so the insert
  // proves that the rebuilt constraint really works, beyond its wording in the schema.
  EXPECT_EQ(raw.try_exec("INSERT INTO zarn_fulltext_index_catalog "
                         "(index_name, entity_kind, labels_json, properties_json, analyzer, state) "
                         "VALUES (NULL, 'RELATIONSHIP', '[]', '[]', 'standard', 'ONLINE')"),
            "NOT NULL constraint failed: zarn_fulltext_index_catalog.index_name");
  EXPECT_EQ(raw.try_exec("INSERT INTO zarn_vector_dirty VALUES ('no_such_index', 'RELATIONSHIP', 1)"),
            "FOREIGN KEY constraint failed");
}

TEST(Migrate, EveryOlderVersionReachesTheCurrentOne) {
  // The entry at index i upgrades from version i + 3. A new schema version needs an entry here,
  // and the loop bounds and the expected 9s must move with it.
  const char* const kSteps[] = {"v3_to_v4",
                                "v4_to_v5_planner_graph_shape_deltas",
                                "v5_to_v6_fulltext_catalog",
                                "v6_to_v7_vector_catalog",
                                "v7_to_v8_relationship_semantic_indexes",
                                "v8_to_v9_semantic_index_catalog_not_null_primary_keys"};
  for (int version = 3; version <= 8; ++version) {
    SCOPED_TRACE(version);
    ScratchDir dir;
    const std::string path = dir.file("graph.db");
    zarn_test::build_schema_fixture(path, version);

    zarn_db* db = open_file(path);
    ASSERT_NE(db, nullptr);
    // Opening an old file leaves its version alone; the upgrade happens when migrate is called.
    EXPECT_EQ(stored_version(db), version);
    EXPECT_EQ(needs_migration(db), 1);
    const Migration m = migrate(db);
    ASSERT_EQ(m.status, ZARN_OK) << m.message;
    std::string expected;
    // Starting at version 6, the steps 6, 7 and 8 pick entries 3, 4 and 5, joined by commas in the
    // order they must run.
    for (int step = version; step <= 8; ++step) {
      if (!expected.empty()) expected += ',';
      expected += kSteps[step - 3];
    }
    EXPECT_EQ(m.applied, expected);
    EXPECT_EQ(m.report.from_version, version);
    EXPECT_EQ(m.report.to_version, 9);
    EXPECT_EQ(m.report.migrated, 1);
    EXPECT_EQ(stored_version(db), 9);
    EXPECT_EQ(needs_migration(db), 0);
    zarn_close(db);

    {
      // The scope ends the raw connection before the file is opened through the library again.
      RawDb raw(path);
      expect_current_layout(raw);
      // Versions 3 and 4 recount the shape tables from the graph.
      if (version <= 4) {
        EXPECT_EQ(raw.rows("SELECT * FROM graph_shape_node_scope ORDER BY 1"), zarn_test::kSeedNodeScope);
        EXPECT_EQ(raw.rows("SELECT * FROM graph_shape_node_property ORDER BY 1, 2, 3, 4"),
                  zarn_test::kSeedNodeProperty);
        EXPECT_EQ(raw.rows("SELECT * FROM graph_shape_edge_scope ORDER BY 1, 2, 3"),
                  zarn_test::kSeedEdgeScope);
        EXPECT_EQ(raw.rows("SELECT * FROM graph_shape_edge_property ORDER BY 1, 2, 3, 4, 5, 6"),
                  zarn_test::kSeedEdgeProperty);
      }
      // Fixtures from version 6 on already hold full-text rows, and from version 7 on vector rows
      // too; the rebuilt tables must carry them over unchanged.
      if (version >= 6) {
        EXPECT_EQ(raw.rows("SELECT index_name, state FROM zarn_fulltext_index_catalog"), "ft_people|ONLINE");
        EXPECT_EQ(raw.rows("SELECT * FROM zarn_fulltext_dirty"), "NODE|2");
      }
      if (version >= 7) {
        EXPECT_EQ(raw.rows("SELECT index_name, dimensions, state FROM zarn_vector_index_catalog"),
                  "vec_people|3|NEEDS_EMBEDDER");
        EXPECT_EQ(raw.rows("SELECT * FROM zarn_vector_dirty"), "vec_people|NODE|1");
        EXPECT_EQ(
            raw.rows("SELECT index_name, entity_id, hex(vector_blob) FROM zarn_vector_embedding_row_cache"),
            "vec_people|2|0000803F");
      }
    }

    // A fresh handle shows that the new version was stored in the file and not just remembered by
    // the handle that migrated it.
    db = open_file(path);
    EXPECT_EQ(stored_version(db), 9);
    EXPECT_EQ(needs_migration(db), 0);
    zarn_close(db);
  }
}

TEST(Migrate, CurrentVersionRunsNoStep) {
  zarn_db* db = nullptr;
  ASSERT_EQ(zarn_open(":memory:", &db, nullptr), ZARN_OK);
  const Migration m = migrate(db);
  ASSERT_EQ(m.status, ZARN_OK) << m.message;
  EXPECT_EQ(m.report.from_version, 9);
  EXPECT_EQ(m.report.to_version, 9);
  EXPECT_EQ(m.report.migrated, 0);
  EXPECT_EQ(m.report.applied_count, 0u);
  EXPECT_EQ(m.applied, "");
  zarn_close(db);
}

// A catalog row without a name cannot get a NOT NULL key: the migration is
// refused and the whole upgrade rolled back.
TEST(Migrate, NullIndexNameRefusesAndKeepsVersion8) {
  struct Case {
    const char* insert;
    const char* message;
  };
  const Case cases[] = {
      {"INSERT INTO zarn_fulltext_index_catalog (index_name, entity_kind, labels_json, properties_json, "
       "analyzer, state) VALUES (NULL, 'NODE', '[]', '[]', 'standard', 'FAILED')",
       "Incompatible database: cannot migrate zarn_fulltext_index_catalog: index_name contains NULL values"},
      {"INSERT INTO zarn_vector_index_catalog (index_name, entity_kind, labels_json, properties_json, "
       "dimensions, metric, state) VALUES (NULL, 'NODE', '[]', '[]', 2, 'l2', 'FAILED')",
       "Incompatible database: cannot migrate zarn_vector_index_catalog: index_name contains NULL values"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ScratchDir dir;
    const std::string path = dir.file("graph.db");
    zarn_test::build_schema_fixture(path, 8);
    // The insert succeeds because version 8 keys still allow NULL. The temporary connection is
    // gone at the end of this statement, before the library opens the file.
    RawDb(path).exec(c.insert);

    zarn_db* db = open_file(path);
    const Migration m = migrate(db);
    EXPECT_EQ(m.status, ZARN_EERR);
    EXPECT_EQ(m.message, c.message);
    EXPECT_EQ(m.report.from_version, -1);  // left untouched
    EXPECT_EQ(stored_version(db), 8);
    EXPECT_EQ(needs_migration(db), 1);
    EXPECT_EQ(migrate(db).message, c.message);  // no transaction was left open
    zarn_close(db);

    RawDb raw(path);
    EXPECT_EQ(raw.integer("PRAGMA user_version"), 8);
    // Three rows are the fixture's ft_people and vec_people plus the unnamed one just inserted:
    // the refusal deletes nothing.
    EXPECT_EQ(raw.integer("SELECT count(*) FROM zarn_fulltext_index_catalog") +
                  raw.integer("SELECT count(*) FROM zarn_vector_index_catalog"),
              3);
    EXPECT_EQ(raw.rows("SELECT count(*) FROM sqlite_master WHERE name LIKE '%\\_old' ESCAPE '\\'"), "0");
  }
}

// A COMMIT can be refused after every step succeeded, here by a deferred
// foreign key of the host's own table onto the rebuilt catalog. The upgrade
// is rolled back instead of leaving the transaction open on the handle.
TEST(Migrate, RefusedCommitRollsBack) {
  ScratchDir dir;
  const std::string path = dir.file("graph.db");
  zarn_test::build_schema_fixture(path, 8);
  // INITIALLY DEFERRED postpones the check to COMMIT, which is what lets the steps themselves
  // succeed. The note names ft_people, a row the fixture's catalog has, so the reference is valid
  // before the upgrade.
  RawDb(path).exec(
      "CREATE TABLE host_notes (index_name TEXT REFERENCES zarn_fulltext_index_catalog(index_name) "
      "DEFERRABLE INITIALLY DEFERRED);"
      "INSERT INTO host_notes VALUES ('ft_people');");

  zarn_db* db = open_file(path);
  const Migration first = migrate(db);
  EXPECT_EQ(first.status, ZARN_EERR);
  // The host's own constraint refused the upgrade: the file, not Zarn, is at fault.
  const std::string refused =
      "Incompatible database: a constraint of the file's own tables refused MIGRATE DATABASE, such as a foreign key "
      "onto a table the upgrade rebuilds: FOREIGN KEY constraint failed";
  EXPECT_EQ(first.message, refused);
  EXPECT_EQ(stored_version(db), 8);
  EXPECT_EQ(migrate(db).message, refused);  // not "inside an open transaction"
  zarn_close(db);

  RawDb raw(path);
  EXPECT_EQ(raw.integer("PRAGMA user_version"), 8);
  EXPECT_EQ(raw.rows("SELECT index_name FROM zarn_fulltext_index_catalog"), "ft_people");
  // The old key wording, without NOT NULL, must be back in both catalogs. The host's own table
  // does not match, since its column has no PRIMARY KEY.
  EXPECT_EQ(raw.rows("SELECT count(*) FROM sqlite_master WHERE sql LIKE '%index_name TEXT PRIMARY KEY%'"),
            "2");
}

std::string vacuum(zarn_db* db) {
  char* err = nullptr;
  const int32_t status = zarn_vacuum(db, &err);
  // The message is copied before the C string is freed; a null error becomes an empty text, so a
  // failure without a message still differs from "ok".
  std::string message = err != nullptr ? err : "";
  zarn_string_free(err);
  return status == ZARN_OK ? "ok" : message;
}

TEST(Vacuum, RequiresTheCurrentVersion) {
  ScratchDir dir;
  const std::string path = dir.file("graph.db");
  zarn_test::build_schema_fixture(path, 6);
  zarn_db* db = open_file(path);
  EXPECT_EQ(vacuum(db),
            "Incompatible database: Zarn database schema version 6 is read-only in this runtime; run MIGRATE DATABASE to upgrade to "
            "schema version 9 before executing VACUUM DATABASE");
  ASSERT_EQ(migrate(db).status, ZARN_OK);
  EXPECT_EQ(vacuum(db), "ok");
  // The write-ahead log is checkpointed and truncated.
  EXPECT_EQ(std::filesystem::file_size(path + "-wal"), 0u);
  // The log's size has to be read before this close, because SQLite normally deletes the -wal file
  // with the last connection, and file_size throws when the file does not exist.
  zarn_close(db);
  RawDb raw(path);
  EXPECT_EQ(raw.rows("SELECT count(*) FROM node"), "3");
  EXPECT_EQ(raw.rows("PRAGMA integrity_check"), "ok");
}

TEST(Vacuum, WorksOnNewDatabases) {
  zarn_db* db = nullptr;
  // A null path is accepted here, and the new database is already at the current version, so
  // vacuum needs no migration first.
  ASSERT_EQ(zarn_open(nullptr, &db, nullptr), ZARN_OK);
  EXPECT_EQ(vacuum(db), "ok");
  zarn_close(db);
}

}  // namespace
