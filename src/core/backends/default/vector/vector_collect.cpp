/*
 * Turns the entities an index covers into (vector, key) items, the key being the entity id. Stored
 * vectors come from one SQL join over the property tables; the others go through the row cache,
 * where a hash of the current source values decides whether a cached vector still counts. Entities
 * the cache cannot serve become pending, and either make the collection throw or go to the
 * embedder in a single batch whose results are checked, cached and merged in by id. No transaction
 * is opened here, so cache deletions and writes share the fate of whatever the caller has open.
 */
#include "core/backends/default/vector/vector_collect.h"

#include <sqlite3.h>

#include <algorithm>
#include <string>

#include "base/sqlite_handle.h"
#include "core/backends/default/fulltext/fulltext_sql.h"
#include "core/backends/default/sidecar_errors.h"
#include "core/backends/default/vector/embedding_cache.h"
#include "core/backends/default/vector/source_values.h"
#include "types/sqlite_cell.h"

namespace zarn::backend::vector {
namespace {

// Runs one prepared lookup per name, resetting it first because SQLite refuses to bind to a
// statement that has been stepped and not reset. A name absent from the dictionary adds nothing,
// so the result can be shorter than names or empty.
std::vector<std::int64_t> dictionary_ids(sqlite3* db, const char* sql, const std::vector<std::string>& names) {
  std::vector<std::int64_t> ids;
  sqlite::StmtHandle stmt = sqlite::prepare(db, sql);
  for (const std::string& name : names) {
    sqlite3_reset(stmt.get());
    fulltext::bind_text(db, stmt.get(), 1, name);
    if (fulltext::step_row(db, stmt.get())) ids.push_back(sqlite3_column_int64(stmt.get(), 0));
  }
  return ids;
}

// The ids 3, 7 and 12 become "3,7,12". An empty list gives an empty text, so
// collect_stored_vectors returns early on no ids instead of building an empty IN list.
std::string joined_ids(const std::vector<std::int64_t>& ids) {
  std::string text;
  for (const std::int64_t id : ids) {
    if (!text.empty()) text += ',';
    text += std::to_string(id);
  }
  return text;
}

// Walks every entity of the index: cached vectors become items, entities
// that no longer qualify lose their cache row, the rest are pending.
std::vector<VectorBuildItem> collect_from_cache(sqlite3* db, const VectorIndexSpec& spec,
                                                std::vector<PendingEmbedding>& pending) {
  validate_vector_index_spec(spec);
  std::vector<VectorBuildItem> items;
  for (const std::int64_t id : list_entity_ids(db, spec.entity_kind)) {
    std::optional<std::vector<SourceValue>> values = load_entity_source_values(db, spec, id);
    if (!values) {
      delete_cached_vector(db, spec, id);
      continue;
    }
    // The hash travels with the pending entity, so that embed_vector_batch stores the new vector
    // under the same hash that was looked up here.
    std::string hash = vector_source_hash(spec, *values);
    if (auto cached = load_cached_vector(db, spec, id, hash)) {
      validate_embedding(spec, id, *cached);
      items.push_back(VectorBuildItem{std::move(*cached), id});
    } else {
      pending.push_back(PendingEmbedding{id, std::move(*values), std::move(hash)});
    }
  }
  return items;
}

}  // namespace

std::optional<std::int64_t> vector_dictionary_id(sqlite3* db, const char* sql, std::string_view name) {
  sqlite::StmtHandle stmt = sqlite::prepare(db, sql);
  fulltext::bind_text(db, stmt.get(), 1, name);
  if (!fulltext::step_row(db, stmt.get())) return std::nullopt;
  return sqlite3_column_int64(stmt.get(), 0);
}

std::optional<std::int64_t> vector_property_key_id(sqlite3* db, std::string_view property) {
  return vector_dictionary_id(db, "SELECT id FROM key_dict WHERE name = ?1", property);
}

std::vector<std::int64_t> vector_label_ids(sqlite3* db, const VectorIndexSpec& spec) {
  return dictionary_ids(db, "SELECT id FROM label_type WHERE type = ?1", spec.labels);
}

std::vector<std::int64_t> vector_edge_type_ids(sqlite3* db, const VectorIndexSpec& spec) {
  return dictionary_ids(db, "SELECT id FROM edge_type WHERE type = ?1", spec.labels);
}

std::vector<VectorBuildItem> embed_vector_batch(sqlite3* db, const VectorIndexSpec& spec, VectorEmbedder& embedder,
                                                const std::vector<PendingEmbedding>& pending) {
  if (pending.empty()) return {};
  // Serves only the error texts below; the embedder itself is already resolved.
  const std::string name = spec.embedder.value_or("<unnamed>");
  std::vector<VectorEmbeddingInput> batch;
  batch.reserve(pending.size());
  for (const PendingEmbedding& entity : pending) {
    VectorEmbeddingInput input;
    input.entity_id = entity.id;
    input.index_name = spec.index_name;
    input.values = entity.values;
    input.dimensions = static_cast<std::size_t>(spec.dimensions);
    input.purpose = EmbeddingPurpose::Entity;
    input.entity_kind =
        spec.entity_kind == EntityKind::Node ? EmbeddingEntityKind::Node : EmbeddingEntityKind::Relationship;
    batch.push_back(std::move(input));
  }
  EmbeddingBatchResult result = call_vector_embedder(embedder, batch);
  if (!result)
    throw sidecar_refusal("vector embedder '" + name + "' failed for index '" + spec.index_name + "': " +
                          result.error());
  // Results are paired with entities by position alone, so a differing count makes the whole batch
  // unusable. Nothing has been cached yet at this point.
  if (result->size() != pending.size())
    throw sidecar_refusal("vector embedder '" + name + "' returned " + std::to_string(result->size()) +
                          " embeddings for " + std::to_string(pending.size()) + " inputs");
  std::vector<VectorBuildItem> items;
  items.reserve(pending.size());
  for (std::size_t i = 0; i < pending.size(); ++i) {
    std::vector<float>& vector = (*result)[i];
    // The check comes before the cache write, so a vector refused by it is not stored. The move
    // into items comes last because the cache write still reads the vector.
    validate_embedding(spec, pending[i].id, vector);
    store_cached_vector(db, spec, pending[i].id, pending[i].source_hash, vector);
    items.push_back(VectorBuildItem{std::move(vector), pending[i].id});
  }
  return items;
}

std::vector<VectorBuildItem> collect_stored_vectors(sqlite3* db, const VectorIndexSpec& spec) {
  validate_vector_index_spec(spec);
  const std::string& property = stored_vector_source_property(spec);
  const std::optional<std::int64_t> key_id = vector_property_key_id(db, property);
  // A property name missing from the dictionary means no entity can carry it, so the result is
  // empty without a query.
  if (!key_id) return {};
  const bool node = spec.entity_kind == EntityKind::Node;
  std::string filter;
  if (!spec.labels.empty()) {
    const std::vector<std::int64_t> ids = node ? vector_label_ids(db, spec) : vector_edge_type_ids(db, spec);
    // Labels were asked for but none exists, so nothing can match. Going on with an empty filter
    // would select every entity that has the property.
    if (ids.empty()) return {};
    // The ids are integers read from the dictionaries, never query text.
    filter = node ? " AND EXISTS (SELECT 1 FROM label_group_member lgm WHERE lgm.group_id = n.label_group_id "
                    "AND lgm.type_id IN (" +
                        joined_ids(ids) + "))"
                  : " AND e.type_id IN (" + joined_ids(ids) + ")";
  }
  // WHERE 1 = 1 only gives the joins a fixed end to which the filter, starting with AND, can be
  // attached or not. EXISTS keeps a node with several of the labels to one row, where a join on
  // its labels would repeat it.
  const std::string sql = node ? "SELECT n.id, np.value FROM node n JOIN node_property np ON np.node_id = n.id "
                                 "AND np.key_id = ?1 WHERE 1 = 1" +
                                     filter + " ORDER BY n.id"
                               : "SELECT e.id, ep.value FROM edge e JOIN edge_property ep ON ep.edge_id = e.id "
                                 "AND ep.key_id = ?1 WHERE 1 = 1" +
                                     filter + " ORDER BY e.id";
  sqlite::StmtHandle stmt = sqlite::prepare(db, sql);
  fulltext::bind_int64(db, stmt.get(), 1, *key_id);
  std::vector<VectorBuildItem> items;
  while (fulltext::step_row(db, stmt.get())) {
    const std::int64_t id = sqlite3_column_int64(stmt.get(), 0);
    items.push_back(VectorBuildItem{
        vector_from_stored_cell(spec, entity_description(spec.entity_kind, id), types::stored_cell_ref(stmt.get(), 1)),
        id});
  }
  return items;
}

std::vector<VectorBuildItem> collect_cached_vectors(sqlite3* db, const VectorIndexSpec& spec) {
  std::vector<PendingEmbedding> missing;
  std::vector<VectorBuildItem> items = collect_from_cache(db, spec, missing);
  // By now collect_from_cache has already deleted the rows of entities that no longer qualify, so
  // a throw here leaves those deletions to the caller's transaction.
  if (!missing.empty())
    throw sidecar_refusal("vector sidecar for index '" + spec.index_name + "' cannot be rebuilt from cache; " +
                       std::to_string(missing.size()) + " node embeddings are missing or stale");
  return items;
}

std::vector<VectorBuildItem> collect_vectors_with_embedder(sqlite3* db, const VectorIndexSpec& spec,
                                                           VectorEmbedder& embedder) {
  std::vector<PendingEmbedding> pending;
  std::vector<VectorBuildItem> items = collect_from_cache(db, spec, pending);
  for (VectorBuildItem& item : embed_vector_batch(db, spec, embedder, pending)) items.push_back(std::move(item));
  // Fresh items are appended after the cached ones: cached keys 1 and 4 with an embedded key 2
  // arrive as 1, 4, 2 and leave as 1, 2, 4. The order thus does not depend on which vectors
  // happened to be cached.
  std::stable_sort(items.begin(), items.end(),
                   [](const VectorBuildItem& a, const VectorBuildItem& b) { return a.key < b.key; });
  return items;
}

}  // namespace zarn::backend::vector
