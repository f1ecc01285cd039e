/*
 * Turns the values of a vector query into the floats to search with, and keeps the named embedders
 * that can do so. A lone list or vector value is converted directly; other input goes through the
 * registry to the embedder the index names, as a batch of one, and its answer is checked before
 * use. Two kinds of lock are involved: the registry's covers only the map, each embedder's covers
 * a whole call, so a slow embedding does not hold up lookups.
 */
#include "core/backends/default/vector/embedder_registry.h"

#include <cmath>

#include "core/backends/default/sidecar_errors.h"

namespace zarn::backend::vector {

EmbeddingBatchResult VectorEmbedder::call(const std::vector<VectorEmbeddingInput>& batch) {
  // Held for the whole callback, which is what serialises batches. The mutex is not recursive, so
  // a callback must not call the same embedder again.
  const std::lock_guard lock(mutex_);
  return callback_->embed(batch);
}

void EmbedderRegistry::register_embedder(const std::string& name, std::shared_ptr<VectorEmbedder> embedder) {
  // Declared outside the locked block so that it outlives the lock. Destroying the old embedder
  // under the lock would run host code there, and a release that came back to this registry would
  // deadlock.
  std::shared_ptr<VectorEmbedder> replaced;
  {
    const std::lock_guard lock(mutex_);
    // A new name gets an empty slot here, so the exchange yields null and nothing is released.
    auto& slot = embedders_[name];
    replaced = std::exchange(slot, std::move(embedder));
  }
  // `replaced` goes here, outside the lock: the host's release runs unless a
  // call in progress still holds it.
}

std::shared_ptr<VectorEmbedder> EmbedderRegistry::lookup(std::string_view name) const {
  const std::lock_guard lock(mutex_);
  const auto found = embedders_.find(name);
  // The returned pointer shares ownership, so the embedder survives being replaced while the
  // caller still uses it.
  return found == embedders_.end() ? nullptr : found->second;
}

std::vector<float> embed_query_vector(const VectorIndexSpec& spec, const EmbedderRegistry& registry,
                                      const std::vector<SourceValue>& values) {
  // Only a single value can bypass the embedder; two lists, for example, are sent to it as two
  // values of one input.
  if (values.size() == 1) {
    const types::ValueKind kind = values.front().value.kind();
    if (kind == types::ValueKind::List || kind == types::ValueKind::Vector)
      return vector_from_property_value(spec, "query", values.front().value);
  }
  if (!spec.embedder)
    throw sidecar_refusal("vector index '" + spec.index_name +
                       "' requires a numeric list/vector query or OPTIONS indexConfig.embedder for query text");
  const std::shared_ptr<VectorEmbedder> embedder = lookup_vector_embedder(registry, *spec.embedder);
  if (!embedder)
    throw sidecar_refusal("vector index '" + spec.index_name + "' requires registered vector embedder '" +
                       *spec.embedder + "'");
  std::vector<VectorEmbeddingInput> batch(1);
  batch[0].index_name = spec.index_name;
  batch[0].values = values;
  batch[0].dimensions = static_cast<std::size_t>(spec.dimensions);
  batch[0].purpose = EmbeddingPurpose::Query;
  batch[0].entity_kind = EmbeddingEntityKind::None;
  EmbeddingBatchResult result = call_vector_embedder(*embedder, batch);
  if (!result)
    throw sidecar_refusal("vector embedder '" + *spec.embedder + "' failed for query on index '" + spec.index_name +
                       "': " + result.error());
  // Checked before front(), which needs at least one element.
  if (result->size() != 1)
    throw sidecar_refusal("vector embedder '" + *spec.embedder + "' returned " + std::to_string(result->size()) +
                       " embeddings for 1 query input");
  std::vector<float> vector = std::move(result->front());
  // The count must match exactly: 383 floats for an index of 384 dimensions are refused, not
  // padded.
  if (vector.size() != static_cast<std::uint64_t>(spec.dimensions))
    throw sidecar_refusal("vector embedder for index '" + spec.index_name + "' returned " +
                       std::to_string(vector.size()) + " dimensions for query but the index expects " +
                       std::to_string(spec.dimensions));
  // A NaN or infinity would spoil every distance computed from the query, so the first one found
  // stops the search with its position.
  for (std::size_t i = 0; i < vector.size(); ++i) {
    if (!std::isfinite(vector[i]))
      throw sidecar_refusal("vector embedder for index '" + spec.index_name +
                         "' returned a non-finite query value at dimension " + std::to_string(i) + ": " +
                         vector_float_text(vector[i]));
  }
  return vector;
}

}  // namespace zarn::backend::vector
