#pragma once
// Per-connection set-up shared by every open.

#include <chrono>
#include <cstdint>

#include "base/sqlite_handle.h"

struct sqlite3;

namespace zarn::backend {

// How long a connection waits for a writer of another connection, here and
// in the index sidecars beside the file.
inline constexpr std::chrono::milliseconds kBusyTimeout{5000};

// Opens a connection with sqlite3_open_v2 flags and extended result codes.
// Throws EngineError (Sqlite) with SQLite's message.
sqlite::DbHandle open_connection(const char* path, int flags);

// A busy timeout of kBusyTimeout, then foreign_keys, recursive_triggers,
// temp_store = MEMORY, case_sensitive_like and a 64 MiB page cache, in one
// batch (a later PRAGMA cache_size overrides the cache). Connection
// settings are not stored in the file, so every open repeats them.
void apply_connection_pragmas(sqlite3* db);

// "PRAGMA user_version" as a signed 32-bit value.
std::int32_t read_user_version(sqlite3* db);

// True while the connection is inside a transaction (not in autocommit mode).
bool in_transaction(sqlite3* db);

}  // namespace zarn::backend
