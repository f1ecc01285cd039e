#pragma once
// The HNSW tuning settings of a vector index, read from its
// sidecar_options_json: which keys name them, their ranges and defaults.

#include <cstdint>
#include <optional>

#include "core/backends/default/vector/vector_index_def.h"

namespace zarn::backend::vector {

class HnswIndex;

struct HnswOptions {
  std::optional<std::uint64_t> connectivity;
  std::optional<std::uint64_t> expansion_add;
  std::optional<std::uint64_t> expansion_search;
};

// What an index searches with when its options name no expansion.
inline constexpr std::uint64_t kDefaultExpansionSearch = 64;

// Throws on text that is no JSON object and on a deciding member that is no
// integer in its range. Among several names of one setting, the key that
// sorts first decides.
HnswOptions parse_hnsw_options(const VectorIndexSpec& spec);

// Sets the opened index's search expansion from the row's options.
void apply_search_expansion(HnswIndex& index, const VectorIndexSpec& spec);

}  // namespace zarn::backend::vector
