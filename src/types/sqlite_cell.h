#pragma once
// Moving cells between SQLite and the codec.

#include "types/stored_cell.h"

struct sqlite3_context;
struct sqlite3_stmt;
struct sqlite3_value;

namespace zarn::types {

// Borrowed views; valid until the value or the row changes.
StoredCellRef stored_cell_ref(sqlite3_value* value) noexcept;
StoredCellRef stored_cell_ref(sqlite3_stmt* stmt, int column) noexcept;

// Binds a cell to parameter index (1-based); returns SQLite's result code.
int bind_stored_cell(sqlite3_stmt* stmt, int index, const StoredCell& cell) noexcept;

// Sets a SQL function's result to the cell (SQLite copies the bytes).
void result_stored_cell(sqlite3_context* ctx, const StoredCellRef& cell) noexcept;

}  // namespace zarn::types
