#pragma once
// The few statement helpers the full-text operations share: binding and
// stepping with SQLite failures thrown unchanged.

#include <cstdint>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace zarn::backend::fulltext {

void bind_text(sqlite3* db, sqlite3_stmt* stmt, int index, std::string_view text);
void bind_int64(sqlite3* db, sqlite3_stmt* stmt, int index, std::int64_t value);
// Steps once: true on a row, false when done; throws on failure.
bool step_row(sqlite3* db, sqlite3_stmt* stmt);
// Steps a statement that yields no rows.
void step_done(sqlite3* db, sqlite3_stmt* stmt);

}  // namespace zarn::backend::fulltext
