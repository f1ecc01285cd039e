#pragma once
// The rows of zarn_fulltext_index_catalog: reading them as specs and moving
// an index between its states. Every statement binds its values.

#include <optional>
#include <string_view>
#include <vector>

#include "base/engine_error.h"
#include "core/backends/default/fulltext/fulltext_index_def.h"

struct sqlite3;

namespace zarn::backend::fulltext {

// The row of that name, or none. Throws when a stored column cannot be read
// (labels_json or properties_json not a JSON array of strings, an unknown
// entity_kind).
std::optional<FulltextIndexSpec> load_fulltext_index_spec(sqlite3* db, std::string_view index_name);

// Every row in index_name order.
std::vector<FulltextIndexSpec> list_fulltext_indexes(sqlite3* db);

// Whether the catalog table exists and holds a row; a file whose schema
// predates the table has none and the table is never queried.
bool any_fulltext_index_exists(sqlite3* db);

// ONLINE, generation + 1, failure_message cleared: the sidecar is up to date.
void mark_fulltext_online(sqlite3* db, std::string_view index_name);
// FAILED with the reason; generation stays.
void mark_fulltext_failed(sqlite3* db, std::string_view index_name, std::string_view message);
// FAILED with the failure's text, unless the failure is another writer's
// lock on the sidecar. A failure of the marking itself is dropped: the
// caller reports the one it was given.
void mark_fulltext_failed_by(sqlite3* db, std::string_view index_name, const EngineError& failure) noexcept;

}  // namespace zarn::backend::fulltext
