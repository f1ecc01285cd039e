#pragma once
// Change tracking for the vector and full-text indexes. A writing plan on a
// database with indexes records every node and relationship it touches:
// temporary triggers fill per-statement dirty tables between a setup step
// after the plan's begin and a flush step before its commit, which moves
// them into the persistent queues zarn_fulltext_dirty and zarn_vector_dirty.
// The queues are drained into the sidecars at the end of the statement in
// autocommit mode; inside a host transaction its commit drains them.

#include <string>
#include <vector>

#include "core/backends/default/store.h"
#include "core/engine/op.h"

struct sqlite3;

namespace zarn::runtime {

// Which kinds of index the database has. Throws InvalidQuery "failed to
// inspect fulltext catalog: ..." / "failed to inspect vector catalog: ...".
// Whether the catalog tables exist is kept in the handle's catalog cache per
// schema version; their rows are read on every call.
struct IndexPresence {
  bool fulltext = false;
  bool vector = false;
};
IndexPresence index_presence(const backend::Store& db);

// The plan with the tracking steps of each kind of index present; unchanged
// when there is none. Refused (InvalidQuery) when an index kind needs a
// sidecar root the database lacks.
std::vector<engine::Op> add_index_dirty_tracking(const backend::Store& db, std::vector<engine::Op> steps);

// For a set-based DETACH DELETE over __zarn_detach_delete_nodes and
// __zarn_detach_delete_edges: the SQL that queues those entities and drops
// the dirty triggers, so the bulk deletes do not fire them row by row (no
// text when no index exists) ...
std::vector<std::string> detach_delete_dirty_sql(bool fulltext, bool vector);
// ... and the SQL that creates the triggers again once the deletes are
// done, so that later writes of the plan are tracked.
std::vector<std::string> detach_delete_dirty_restore_sql(bool fulltext, bool vector);

// The steps the tracking adds, exposed for the SQL they carry.
std::string fulltext_dirty_setup_sql();
std::string vector_dirty_setup_sql();
std::string fulltext_dirty_flush_sql();
std::string vector_dirty_flush_sql();

}  // namespace zarn::runtime
