#pragma once
// The graph storage schema: the batch that creates version 9 and the sections
// that migrations re-run.

#include <cstdint>
#include <string>

struct sqlite3;

namespace zarn::schema {

inline constexpr std::int32_t kCurrentSchemaVersion = 9;
inline constexpr std::int32_t kMinimumSchemaVersion = 3;

// Runs the schema batch, then the batch that drops the graph-shape triggers
// (the runtime keeps the shape counts itself). Every statement tolerates
// objects that already exist; "PRAGMA user_version = 9" comes last.
void create_graph_schema(sqlite3* db);

// "Zarn database schema version {v} is older than minimum supported version 3"
// and the newer-version counterpart.
std::string older_version_message(std::int32_t version);
std::string newer_version_message(std::int32_t version);

}  // namespace zarn::schema
