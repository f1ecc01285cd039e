#pragma once
// Searching an opened vector index: exact scores from the stored vectors
// when the whole index fits in the answer, the HNSW search otherwise, and
// the score a distance becomes (higher is better for every metric).

#include <cstdint>
#include <vector>

#include "core/backends/default/vector/hnsw_index.h"
#include "core/backends/default/vector/vector_build.h"
#include "core/backends/default/vector/vector_index_def.h"

struct sqlite3;

namespace zarn::backend::vector {

// Nearest first. A stored-vector index of 1 to k members is scored exactly
// (ties by ascending id); an empty index gives nothing without a search;
// otherwise the library is asked for min(size, max(k, 1)) neighbours.
std::vector<HnswMatch> search_vector_index(sqlite3* db, const VectorIndexSpec& spec, const HnswIndex& index,
                                           const std::vector<float>& query, std::uint64_t k);

// The exact distances of the query to `vectors` by the index's metric:
// "l2" the squared distance, "dot" 1 - q.v, "cosine" 1 - cos (exactly 1
// when either vector is zero). Sorted nearest first in the total order of
// floats, ties by ascending id; at most k.
std::vector<HnswMatch> exact_vector_matches(const VectorIndexSpec& spec, const std::vector<float>& query,
                                            const std::vector<VectorBuildItem>& vectors, std::uint64_t k);

// The negated distance for "l2", 1 - distance for the other metrics.
float vector_score_from_distance(const VectorIndexSpec& spec, float distance);

}  // namespace zarn::backend::vector
