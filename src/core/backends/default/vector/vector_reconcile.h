#pragma once
// The repair of vector sidecars when a file database opens read-write: each
// index whose committed file does not open is rebuilt from its stored
// vectors or its embedding cache, or queued whole to wait for its embedder.

#include <string_view>

struct sqlite3;

namespace zarn::backend::vector {

// Skipped entirely while the root holds a required identity. Each index is
// repaired in its own BEGIN IMMEDIATE transaction, so files are saved and
// stale ones deleted only under the write lock. Throws when an index row is
// invalid, a stored-vector rebuild fails (the index is left FAILED), or the
// database fails.
void reconcile_vector_sidecars(sqlite3* db, std::string_view root);

}  // namespace zarn::backend::vector
