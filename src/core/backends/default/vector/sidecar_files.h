#pragma once
// The files of a vector index: "index-<token>.usearch" in the index's
// directory under the sidecar root, one per saved generation. The catalog
// row names the committed one; a file is trusted only after its check file
// (sidecar_check.h) holds and its header matches the row. Files are written and deleted only by a connection that
// holds the database write lock, so a token is never computed from an old
// snapshot and no other connection's uncommitted save is deleted.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/backends/default/vector/hnsw_index.h"
#include "core/backends/default/vector/vector_index_def.h"

struct sqlite3;

namespace zarn::backend::vector {

// What identifies one sidecar file on disk for the open-index cache: equal
// only when every field is.
struct VectorSidecarKey {
  std::optional<std::uint64_t> modified_ns;  // since the epoch; none when unknown or earlier
  std::string path;
  std::string metric;
  std::string scalar_kind;
  std::string sidecar_options_json;
  std::int64_t dimensions = 0;
  std::uint64_t file_length = 0;

  friend bool operator==(const VectorSidecarKey&, const VectorSidecarKey&) = default;
};

// Throws "invalid vector sidecar token '<token>'" unless the token is
// non-empty ASCII letters, digits, '-' and '_'.
void validate_vector_sidecar_token(std::string_view token);
// "g" and 16 lower-case hex digits of the generation.
std::string vector_sidecar_token_for_generation(std::uint64_t generation);
// The generation a token of that form names; none for other tokens.
std::optional<std::uint64_t> vector_sidecar_token_generation(std::string_view token);

// The token of the next save: the row's generation + 1. Refused unless the
// connection holds the write lock (a write transaction on "main").
std::string next_vector_sidecar_token(sqlite3* db, std::string_view index_name);

std::string vector_sidecar_path_for_token(std::string_view root, std::string_view index_name,
                                          std::string_view token);
// The committed file; throws when the row has no token or a bad one.
std::string vector_sidecar_path(std::string_view root, const VectorIndexSpec& spec);

HnswMetric vector_metric_kind(const VectorIndexSpec& spec);
// Dimensions, metric, scalar kind and one vector per key must match the row.
void check_vector_sidecar(const HnswIndex& index, const VectorIndexSpec& spec);

// The committed file loaded whole (writable) or mapped read-only, its search
// expansion set and checked against the row.
HnswIndex open_vector_sidecar(std::string_view root, const VectorIndexSpec& spec);
HnswIndex open_vector_sidecar_view(std::string_view root, const VectorIndexSpec& spec);

// Writes the index under `token`, replacing a file of that name. Files of
// generations below the committed one (the token's generation - 1) go first,
// so that each index keeps at most the committed file and the new one.
void save_vector_sidecar(std::string_view root, const VectorIndexSpec& spec, std::string_view token,
                         const HnswIndex& index);

VectorSidecarKey stat_vector_sidecar(std::string_view root, const VectorIndexSpec& spec);

// Deletes every "index-*.usearch" and "index.usearch" file of the index but
// the committed one; other files and directories stay.
void remove_stale_vector_sidecars(std::string_view root, const VectorIndexSpec& spec);
// Whether remove_stale_vector_sidecars would delete a file.
bool has_stale_vector_sidecars(std::string_view root, const VectorIndexSpec& spec);

}  // namespace zarn::backend::vector
