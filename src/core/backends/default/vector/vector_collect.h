#pragma once
// Gathering the (vector, key) items of a whole index: from stored vector
// properties, from the embedding row cache alone, or from the cache with one
// embedder call for whatever it misses.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/backends/default/vector/embedder_registry.h"
#include "core/backends/default/vector/vector_build.h"
#include "core/backends/default/vector/vector_index_def.h"

struct sqlite3;

namespace zarn::backend::vector {

// An entity whose vector must come from the embedder.
struct PendingEmbedding {
  std::int64_t id = 0;
  std::vector<SourceValue> values;
  std::string source_hash;
};

// One embedder call for the pending entities, in order: each vector is
// validated and written to the cache. Empty without a call when none is
// pending.
std::vector<VectorBuildItem> embed_vector_batch(sqlite3* db, const VectorIndexSpec& spec, VectorEmbedder& embedder,
                                                const std::vector<PendingEmbedding>& pending);

// The id of `name` in a dictionary, by `sql` with the name as ?1; none when absent.
std::optional<std::int64_t> vector_dictionary_id(sqlite3* db, const char* sql, std::string_view name);
std::optional<std::int64_t> vector_property_key_id(sqlite3* db, std::string_view property);
// The ids of the row's labels (node index) or relationship types that exist,
// in list order.
std::vector<std::int64_t> vector_label_ids(sqlite3* db, const VectorIndexSpec& spec);
std::vector<std::int64_t> vector_edge_type_ids(sqlite3* db, const VectorIndexSpec& spec);

// Every entity with the source property (and one of the labels), by id.
std::vector<VectorBuildItem> collect_stored_vectors(sqlite3* db, const VectorIndexSpec& spec);
// Every qualifying entity's cached vector; throws when any is missing or
// stale. Cache rows of entities that no longer qualify are deleted.
std::vector<VectorBuildItem> collect_cached_vectors(sqlite3* db, const VectorIndexSpec& spec);
// As collect_cached_vectors, embedding the missing ones in one call and
// caching the results.
std::vector<VectorBuildItem> collect_vectors_with_embedder(sqlite3* db, const VectorIndexSpec& spec,
                                                           VectorEmbedder& embedder);

}  // namespace zarn::backend::vector
