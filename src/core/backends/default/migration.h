#pragma once
// Schema migration (versions 3-8 to 9) and vacuum.

#include <cstdint>
#include <string>
#include <vector>

struct sqlite3;

namespace zarn {

struct MigrationReport {
  std::vector<std::string> applied;  // step names, in execution order
  std::int32_t from_version = 0;
  std::int32_t to_version = 0;
  bool migrated = false;
};

// Brings the database to the current version in one BEGIN IMMEDIATE
// transaction and updates stored_version after a successful commit. Refused
// inside an open transaction and for versions outside 3..9; a database at the
// current version runs nothing. Any failure after BEGIN, the COMMIT included,
// rolls back, leaving the database and stored_version at the old version.
// Throws EngineError (Message or Sqlite) with the text the host sees.
MigrationReport migrate_database(sqlite3* db, std::int32_t& stored_version);

// VACUUM; PRAGMA wal_checkpoint(TRUNCATE). Refused below the current version
// and inside a transaction.
void vacuum_database(sqlite3* db, std::int32_t stored_version);

}  // namespace zarn
