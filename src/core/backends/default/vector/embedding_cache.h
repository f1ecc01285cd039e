#pragma once
// The embedding row cache: each entity's last embedding with the hash of the
// source values it came from, so that rebuilds need not call the embedder
// again. Rows are 32-bit floats, little-endian, encoding "f32_le_v1",
// compression "none"; nothing else is written or accepted.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/backends/default/vector/vector_index_def.h"

struct sqlite3;

namespace zarn::backend::vector {

// The floats of a cache blob; throws when its length is no multiple of 4.
std::vector<float> decode_cached_vector_blob(std::string_view blob);

// The cached vector when its hash, encoding, compression and length fit;
// none otherwise, and always under cache policy "none".
std::optional<std::vector<float>> load_cached_vector(sqlite3* db, const VectorIndexSpec& spec, std::int64_t id,
                                                     std::string_view source_hash);
// Writes (or replaces) the entity's row; a failed write is dropped under
// "best_effort", nothing is written under "none".
void store_cached_vector(sqlite3* db, const VectorIndexSpec& spec, std::int64_t id, std::string_view source_hash,
                         const std::vector<float>& vector);
void delete_cached_vector(sqlite3* db, const VectorIndexSpec& spec, std::int64_t id);

// Throws unless the embedder's vector has the index's dimensions and only
// finite values.
void validate_embedding(const VectorIndexSpec& spec, std::int64_t id, const std::vector<float>& vector);

}  // namespace zarn::backend::vector
