#pragma once
// The few statement helpers the index catalogs (full-text and vector) share:
// binding and stepping with SQLite failures thrown unchanged, and the name
// lists the catalogs store as JSON.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace zarn::backend::fulltext {

void bind_text(sqlite3* db, sqlite3_stmt* stmt, int index, std::string_view text);
void bind_int64(sqlite3* db, sqlite3_stmt* stmt, int index, std::int64_t value);
// Steps once: true on a row, false when done; throws on failure.
bool step_row(sqlite3* db, sqlite3_stmt* stmt);
// Steps a statement that yields no rows.
void step_done(sqlite3* db, sqlite3_stmt* stmt);
// A catalog column holding a JSON array of names (labels, properties);
// anything else is refused naming the column.
std::vector<std::string> catalog_name_list(std::string_view column, std::string_view json);
// The compact JSON array of the names, as the catalogs store them.
std::string catalog_name_list_json(const std::vector<std::string>& names);

}  // namespace zarn::backend::fulltext
