#pragma once
// Host embedders: the registry of a database handle that binds names to
// embedders, the serialised call into one, and the embedding of a query.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/backends/default/vector/source_values.h"
#include "core/backends/default/vector/vector_index_def.h"
#include "types/expected.h"

namespace zarn::backend::vector {

enum class EmbeddingPurpose : std::uint8_t { Entity = 0, Query = 1 };
enum class EmbeddingEntityKind : std::uint8_t { Node = 0, Relationship = 1, None = 2 };

// One input of a batch: an entity's source values, or a query's.
struct VectorEmbeddingInput {
  std::optional<std::int64_t> entity_id;
  std::string index_name;
  std::vector<SourceValue> values;
  std::size_t dimensions = 0;
  EmbeddingPurpose purpose = EmbeddingPurpose::Entity;
  EmbeddingEntityKind entity_kind = EmbeddingEntityKind::Node;
};

// One vector per input, in input order, or the failure's text.
using EmbeddingBatchResult = types::Expected<std::vector<std::vector<float>>, std::string>;

// The host's side of an embedder; destroying it releases the host's data.
class EmbedderCallback {
 public:
  virtual ~EmbedderCallback() = default;
  virtual EmbeddingBatchResult embed(const std::vector<VectorEmbeddingInput>& batch) = 0;
};

// Runs at most one batch at a time, whoever shares it.
class VectorEmbedder {
 public:
  explicit VectorEmbedder(std::unique_ptr<EmbedderCallback> callback) : callback_(std::move(callback)) {}
  EmbeddingBatchResult call(const std::vector<VectorEmbeddingInput>& batch);

 private:
  std::mutex mutex_;
  std::unique_ptr<EmbedderCallback> callback_;
};

// The embedders of one database handle, shared with its running statements.
class EmbedderRegistry {
 public:
  // Binds the name, replacing (and releasing this registry's reference to)
  // an embedder bound before.
  void register_embedder(const std::string& name, std::shared_ptr<VectorEmbedder> embedder);
  std::shared_ptr<VectorEmbedder> lookup(std::string_view name) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<VectorEmbedder>, std::less<>> embedders_;
};

inline std::shared_ptr<VectorEmbedder> lookup_vector_embedder(const EmbedderRegistry& registry,
                                                              std::string_view name) {
  return registry.lookup(name);
}

inline EmbeddingBatchResult call_vector_embedder(VectorEmbedder& embedder,
                                                 const std::vector<VectorEmbeddingInput>& batch) {
  return embedder.call(batch);
}

// The vector a query searches with: a numeric list or vector given as the
// one query value as it stands, otherwise the index's embedder applied to
// the query values.
std::vector<float> embed_query_vector(const VectorIndexSpec& spec, const EmbedderRegistry& registry,
                                      const std::vector<SourceValue>& values);

}  // namespace zarn::backend::vector
