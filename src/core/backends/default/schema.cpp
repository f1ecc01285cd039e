#include "core/backends/default/schema.h"

#include "core/backends/default/sqlite_handle.h"

namespace zarn::schema {

void create_graph_schema(sqlite3* db) {
  sqlite::exec_batch(db, "PRAGMA page_size = 4096; PRAGMA journal_mode = WAL; PRAGMA user_version = 9;");
}

std::string older_version_message(std::int32_t version) {
  return "Zarn database schema version " + std::to_string(version) +
         " is older than minimum supported version " + std::to_string(kMinimumSchemaVersion);
}

std::string newer_version_message(std::int32_t version) {
  return "Zarn database schema version " + std::to_string(version) +
         " is newer than supported version " + std::to_string(kCurrentSchemaVersion);
}

}  // namespace zarn::schema
