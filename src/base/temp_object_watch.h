#pragma once
// Whether temporary objects may have appeared on a connection since a reader
// last cleared them away, so that a cleanup with nothing to clean is skipped.
//
// The connection's schema watch (core/prepared_statements.h) notes every
// statement it sees prepared that creates a table, view or virtual table, or
// rolls back (a rollback may bring back what was dropped). SQLite prepares a
// statement that creates an object again before each run, since the run
// before changed the schema, so every creation is noted before it happens.
// Without a watch on the connection every reader cleans every time.

#include <cstdint>

struct sqlite3;

namespace zarn::sqlite {

enum class TempObjectReader : std::uint8_t { RuntimeTables, TransactionClock };

// Puts a watch on the connection (kept until it closes); once is enough.
void watch_temp_objects(sqlite3* db);

// Notes that temporary objects may have appeared.
void note_temp_objects_changed(sqlite3* db) noexcept;

// Runs `clean` unless the connection is watched and nothing was noted since
// `reader`'s last clean that returned normally. Rethrows what `clean` throws.
void clean_temp_objects_if_changed(sqlite3* db, TempObjectReader reader, void (*clean)(sqlite3*));

}  // namespace zarn::sqlite
