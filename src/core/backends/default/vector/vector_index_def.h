#pragma once
// One vector index catalog row as the sidecar operations use it, the checks
// it must pass before any use, and where its sidecar files live.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/backends/default/fulltext/fulltext_index_def.h"

namespace zarn::backend::vector {

using fulltext::EntityKind;

struct VectorIndexSpec {
  std::string index_name;
  std::vector<std::string> labels;      // labels or relationship types; empty covers every entity
  std::vector<std::string> properties;  // "*" stands for every property
  std::string metric;
  std::string scalar_kind;
  std::string sidecar_engine;
  std::string sidecar_options_json;
  std::string cache_policy;
  std::string cache_engine;
  std::string cache_options_json;
  std::optional<std::string> embedder;
  std::optional<std::string> embedder_fingerprint;
  std::optional<std::string> sidecar_token;
  std::int64_t dimensions = 0;
  std::int64_t cache_schema_version = 1;
  EntityKind entity_kind = EntityKind::Node;
};

// Throws the first rule the row breaks (name, properties, dimensions,
// metric, scalar kind, engines, cache fields, the two option objects).
void validate_vector_index_spec(const VectorIndexSpec& spec);

// Throws unless `text` parses as a JSON object; `field` names it in the message.
void validate_options_json(std::string_view field, std::string_view text);

// Fed from stored vectors: no embedder and no embedding cache.
bool is_stored_vector_index(const VectorIndexSpec& spec);

// The one property a stored-vector index reads; throws when there is not
// exactly one, or it is "*".
const std::string& stored_vector_source_property(const VectorIndexSpec& spec);

// "<database path>.zarn-vector".
std::string vector_sidecar_root(std::string_view database_path);
// The index's directory under the root, named like the full-text ones.
std::string vector_index_sidecar_dir(std::string_view root, std::string_view index_name);

// Whether ZARN_VECTOR_TRACE is set (to anything, empty included); read anew
// at every call.
bool vector_trace_enabled();

}  // namespace zarn::backend::vector
