#pragma once
// The parsed JSON of the last large JSON-like blob (a list, most often) a
// connection's functions read, kept under its exact bytes. Rows that each
// carry the same list, as every row unwound from a collected list does,
// then parse it once instead of once per read: size(), the list predicates
// and the argument checks of each row would otherwise cost the whole list.
// The connection holds one entry (of at most 16 MiB of bytes), released
// when it closes.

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

}  // namespace zarn::types::sql_functions
