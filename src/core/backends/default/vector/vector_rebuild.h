#pragma once
// Rebuilding a whole index into a new sidecar file. The two token-returning
// forms leave the catalog to their caller; the other two mark the index and
// clear its queue themselves. Each runs inside the caller's write
// transaction, whose lock covers the save.

#include <string>
#include <string_view>

#include "core/backends/default/vector/embedder_registry.h"
#include "core/backends/default/vector/vector_index_def.h"

struct sqlite3;

namespace zarn::backend::vector {

std::string rebuild_vector_from_stored(sqlite3* db, std::string_view root, const VectorIndexSpec& spec);
std::string rebuild_vector_from_cache(sqlite3* db, std::string_view root, const VectorIndexSpec& spec);
void rebuild_vector_with_embedder(sqlite3* db, std::string_view root, const VectorIndexSpec& spec,
                                  VectorEmbedder& embedder);
void rebuild_stored_vector_index(sqlite3* db, std::string_view root, const VectorIndexSpec& spec);

}  // namespace zarn::backend::vector
