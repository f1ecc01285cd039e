#pragma once
// Registers the zarn_cypher_* SQL functions and aggregates and the two
// value-rendering functions on a connection: 96 scalar registrations under
// 94 names (round and substring take two argument counts each) and 6
// aggregates. Every connection the library opens gets them once, with the
// cache of its last decoded list (decoded_lists.h).

#include <cstddef>

struct sqlite3;

namespace zarn::types {

// Throws EngineError (Sqlite) with SQLite's code and message at the first entry
// SQLite refuses; the entries before it stay registered.
void register_sql_functions(sqlite3* db);

// The number of registrations, for callers that check a connection.
inline constexpr std::size_t kScalarRegistrations = 98;
inline constexpr std::size_t kAggregateRegistrations = 6;

}  // namespace zarn::types
