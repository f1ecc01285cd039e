#pragma once
// Bringing vector sidecars up to date with the queue in zarn_vector_dirty:
// each queued index has its changed keys removed and re-added (embedding
// new source texts through the host's embedder), is saved under a new token
// when a key really changed, and loses its queue rows; indexes waiting in
// NEEDS_EMBEDDER, FAILED or POPULATING are rebuilt whole.
//
// A full rebuild that fails marks the index FAILED and ends the drain with
// the rebuild's failure. Like every catalog, queue and cache write of the
// drain, the mark belongs to the caller's transaction: a caller that then
// rolls back leaves the index as it was before the rolled-back work.

#include <string_view>

#include "core/backends/default/vector/embedder_registry.h"

struct sqlite3;

namespace zarn::backend::vector {

// Runs inside the caller's write transaction (its lock covers the saves);
// every catalog, queue and cache write belongs to it. An index without its
// registered embedder goes to NEEDS_EMBEDDER and keeps its queue rows.
void drain_vector_dirty(sqlite3* db, std::string_view root, const EmbedderRegistry& registry);

// The drain in a write transaction of its own (BEGIN IMMEDIATE ... COMMIT),
// for callers outside any transaction; a failure rolls it back.
void drain_vector_dirty_locked(sqlite3* db, std::string_view root, const EmbedderRegistry& registry);

// The drain as the last step before a statement's own COMMIT; a failure
// makes the statement roll back.
void vector_drain_op(sqlite3* db, std::string_view root, const EmbedderRegistry& registry);

}  // namespace zarn::backend::vector
