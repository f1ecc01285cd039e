#pragma once
// Turning (vector, key) items into a saved sidecar file: creating the HNSW
// index from the row's options, reserving room, adding the items (from up to
// 8 worker threads for large builds) and saving under a new token. The only
// place that starts threads; all of them end before the build goes on.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/backends/default/vector/hnsw_index.h"
#include "core/backends/default/vector/vector_index_def.h"

namespace zarn::backend::vector {

// One vector to insert under its entity id; item lists ascend by key.
struct VectorBuildItem {
  std::vector<float> vector;
  std::int64_t key = 0;
};

// Builds below this many items stay on the calling thread.
inline constexpr std::size_t kParallelBuildItems = 4096;
inline constexpr std::size_t kMaxBuildThreads = 8;

struct VectorBuildPlan {
  std::size_t threads = 1;
  std::size_t chunk_size = 0;  // items per worker, the last one's fewer
};

// hardware_threads is what the machine reports, 0 when it cannot tell.
VectorBuildPlan plan_vector_build(std::size_t item_count, std::size_t hardware_threads);
// The lengths of consecutive chunks of chunk_size covering item_count.
std::vector<std::size_t> vector_build_chunk_lengths(std::size_t item_count, std::size_t chunk_size);

// Adds the items from one worker per chunk, worker i under thread context
// i; throws the first failing chunk's error (in chunk order) once every
// worker has ended. Room for the items and the workers must be reserved.
void add_vectors_in_parallel(const std::vector<VectorBuildItem>& items, std::size_t chunk_size, HnswIndex& index);

// Builds the index of the items and saves it under `token`; the catalog is
// not touched. The saved index goes to the open-index cache.
void build_vector_sidecar(std::string_view root, const VectorIndexSpec& spec, std::string_view token,
                          const std::vector<VectorBuildItem>& items);

}  // namespace zarn::backend::vector
