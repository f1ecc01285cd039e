#pragma once
// The source values of an entity in a vector index, how a stored value
// becomes a vector of 32-bit floats, and the hash that identifies a set of
// source values for the embedding cache.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/backends/default/vector/vector_index_def.h"
#include "types/property_value.h"
#include "types/stored_cell.h"

struct sqlite3;

namespace zarn::backend::vector {

struct SourceValue {
  types::PropertyValue value;
  std::optional<std::string> name;  // the property; none for a query value
};

// "node 42", "relationship 7": how messages name an entity.
std::string entity_description(EntityKind kind, std::int64_t id);
// "string", "local_datetime", ...: how messages name a value's type.
std::string_view vector_value_type_name(const types::PropertyValue& value);

// The entity's values of the index's properties, in the index's order ("*":
// every property by name); none when the entity is missing, outside the
// index's labels or types, or has none of the properties.
std::optional<std::vector<SourceValue>> load_entity_source_values(sqlite3* db, const VectorIndexSpec& spec,
                                                                  std::int64_t id);

types::PropertyValue decode_source_cell(const types::StoredCellRef& cell);

// A numeric list or a vector value as the index's vector: finite, of the
// index's dimensions. `entity` names the source in messages.
std::vector<float> vector_from_property_value(const VectorIndexSpec& spec, std::string_view entity,
                                              const types::PropertyValue& value);
// The same straight from a stored cell, without building a value for the
// vector, numeric list and JSON list blobs.
std::vector<float> vector_from_stored_cell(const VectorIndexSpec& spec, std::string_view entity,
                                           const types::StoredCellRef& cell);
// The vector of a stored-vector index from the entity's source values.
std::vector<float> stored_vector_from_source(const VectorIndexSpec& spec, std::int64_t id,
                                             const std::vector<SourceValue>& values);

// 16 hex digits of FNV-1a over embedder, fingerprint and every value's name,
// type name and JSON text, each field followed by 0xFF.
std::string vector_source_hash(const VectorIndexSpec& spec, const std::vector<SourceValue>& values);

// Every node (or relationship) id, ascending.
std::vector<std::int64_t> list_entity_ids(sqlite3* db, EntityKind kind);

// The message of a non-finite float at `position`.
std::string non_finite_vector_message(const VectorIndexSpec& spec, std::size_t position, std::string_view entity,
                                      float value);
// The text a float shows in messages: NaN, inf, -inf or its shortest digits.
std::string vector_float_text(float value);

}  // namespace zarn::backend::vector
