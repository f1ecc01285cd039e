#pragma once
// Building a full-text sidecar from scratch out of the graph tables.

#include <string_view>

#include "core/backends/default/fulltext/fulltext_index_def.h"

struct sqlite3;

namespace zarn::backend::fulltext {

// Throws the index's sidecar away and builds it again from every entity of
// its kind. The sidecar verifies only once the build has committed whole.
// Leaves the catalog state to the caller.
void rebuild_fulltext_sidecar(sqlite3* db, std::string_view root, const FulltextIndexSpec& spec);

// Rebuilds, then marks the index ONLINE.
void rebuild_and_mark_online(sqlite3* db, std::string_view root, const FulltextIndexSpec& spec);

}  // namespace zarn::backend::fulltext
