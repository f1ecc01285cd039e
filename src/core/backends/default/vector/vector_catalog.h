#pragma once
// The rows of zarn_vector_index_catalog and zarn_vector_dirty: reading specs,
// moving an index between its states, and the queue of entities whose
// vectors must be recomputed. Every statement binds its values; all run in
// whatever transaction the caller has open.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/backends/default/vector/vector_index_def.h"

struct sqlite3;

namespace zarn::backend::vector {

// The row of that name, or none; throws when labels_json or properties_json
// is no JSON array of strings or entity_kind is unknown. Not validated here.
std::optional<VectorIndexSpec> load_vector_index_spec(sqlite3* db, std::string_view index_name);
// Every row, by index_name.
std::vector<VectorIndexSpec> list_vector_indexes(sqlite3* db);

// The stored state word and generation of the row.
std::string vector_index_state(sqlite3* db, std::string_view index_name);
std::int64_t vector_index_generation(sqlite3* db, std::string_view index_name);

// Sets state and failure_message (NULL without a message) and nothing else.
void set_vector_index_state(sqlite3* db, std::string_view index_name, std::string_view state,
                            const std::optional<std::string>& failure_message);
void mark_vector_populating(sqlite3* db, std::string_view index_name);
void mark_vector_needs_embedder(sqlite3* db, std::string_view index_name);
// ONLINE keeping generation and token: the sidecar did not change.
void mark_vector_online_in_place(sqlite3* db, std::string_view index_name);
void mark_vector_failed(sqlite3* db, std::string_view index_name, std::string_view message);
// ONLINE under a new sidecar token: generation + 1, failure cleared.
void mark_vector_online(sqlite3* db, std::string_view index_name, std::string_view token);

// False when the catalog table is missing (a file older than the table).
enum class VectorKindSelector : std::uint8_t { Node, Relationship, Any };
bool vector_index_exists_for_kind(sqlite3* db, VectorKindSelector selector);
inline bool node_vector_index_exists(sqlite3* db) {
  return vector_index_exists_for_kind(db, VectorKindSelector::Node);
}
inline bool any_vector_index_exists(sqlite3* db) { return vector_index_exists_for_kind(db, VectorKindSelector::Any); }

// Queues every node (or relationship) of the index's kind.
void mark_all_vector_dirty(sqlite3* db, const VectorIndexSpec& spec);
bool vector_index_has_dirty(sqlite3* db, std::string_view index_name);
void clear_vector_dirty(sqlite3* db, std::string_view index_name);
// Ascending; the kind column is not filtered.
std::vector<std::int64_t> list_vector_dirty_ids(sqlite3* db, std::string_view index_name);

}  // namespace zarn::backend::vector
