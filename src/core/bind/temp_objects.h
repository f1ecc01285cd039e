#pragma once
// Temporary objects named by bound sources.

#include <string_view>

struct sqlite3;

namespace zarn::bind {

// Drops every temporary __pad_* view, then the temporary table or view named
// `name` if there is one. Throws EngineError (Sqlite) at the first failure.
void drop_temp_object(sqlite3* db, std::string_view name);

// Succeeds when a table or view `name` can be read; otherwise throws
// EngineError (InvalidQuery) "BIND('{name}') not provided (table/view not
// found). Visible objects: [...]" listing the sources the host bound, sorted
// (never the graph's tables or the engine's own), or, for a name the catalog
// lists but a probe cannot read, the catalog-visible message.
void ensure_bind_source(sqlite3* db, std::string_view name);

}  // namespace zarn::bind
