#pragma once
// CREATE VECTOR INDEX as a step: the catalog row of the new index and the
// queue rows that schedule every entity of its kind. The vectors and the
// sidecar file come from the drain that follows in the same plan.

#include <string_view>

#include "core/backends/default/vector/vector_index_def.h"

struct sqlite3;

namespace zarn::backend::vector {

// Inside the statement's write transaction. An existing name fails with
// "vector index '<name>' already exists", or, with if_not_exists, changes
// nothing. The new row waits in NEEDS_EMBEDDER at generation 0.
void create_vector_index(sqlite3* db, const VectorIndexSpec& spec, bool if_not_exists);

}  // namespace zarn::backend::vector
