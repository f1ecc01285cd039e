#pragma once
// The parsed JSON of the last large JSON-like blob (a list, most often) a
// connection's functions read, kept under its exact bytes. Rows that each
// carry the same list, as every row unwound from a collected list does,
// then parse it once instead of once per read: size(), the list predicates
// and the argument checks of each row would otherwise cost the whole list.
// The connection holds two entries, released when it closes: the last value
// read where a statement keeps it (below) and the last read elsewhere, so
// the rows' other values do not push out the list they share. Bytes a
// statement keeps unchanged at one place while it runs (a value held for the
// rows unwound from one source row) are known by their address, so reading
// them again costs no comparison; the entry keeps a copy of other bytes (of
// at most 16 MiB) and points into such a place for larger ones, dropped
// when the place lets them go.

#include <memory>

#include "types/json_value.h"
#include "types/stored_cell.h"

struct sqlite3;
struct sqlite3_context;

namespace zarn::types::sql_functions {

// Gives the connection its (empty) cache; done once by register_sql_functions.
void install_decoded_list_cache(sqlite3* db);

// cell_json_value(cell), from the cache when the connection last read the
// same bytes. Small values and connections without a cache are parsed.
std::shared_ptr<const JsonValue> shared_cell_json(sqlite3_context* ctx, const StoredCellRef& cell);

// The bytes at `data` stay as they are until forget_stable_bytes(db, data).
// Null data is ignored.
void note_stable_bytes(sqlite3* db, const void* data);
void forget_stable_bytes(sqlite3* db, const void* data) noexcept;

}  // namespace zarn::types::sql_functions
