#pragma once
// Building a full-text sidecar from scratch out of the graph tables.

#include <string_view>

#include "core/backends/default/fulltext/fulltext_index_def.h"

struct sqlite3;

namespace zarn::backend::fulltext {

// Throws the index's sidecar away and builds it again from every entity of
// its kind, holding the database's write lock (WriteLockScope) from before
// the removal. The sidecar verifies only once the build has committed whole.
// Leaves the catalog state to the caller.
void rebuild_fulltext_sidecar(sqlite3* db, std::string_view root, const FulltextIndexSpec& spec);

// Rebuilds, then marks the index ONLINE, under one hold of the write lock.
void rebuild_and_mark_online(sqlite3* db, std::string_view root, const FulltextIndexSpec& spec);

// Whether the index's sidecar opens and verifies.
bool fulltext_sidecar_verifies(std::string_view root, const FulltextIndexSpec& spec);

// A sidecar found not to verify without the lock is checked again once the
// write lock is held, and rebuilt and marked ONLINE only if it still does not
// verify: a check that failed while another process wrote the sidecar, or
// one that process has repaired meanwhile, is left alone.
void repair_fulltext_sidecar(sqlite3* db, std::string_view root, const FulltextIndexSpec& spec);

}  // namespace zarn::backend::fulltext
