#pragma once
// The host side of a vector embedder: the C callback and its user pointer
// behind the engine's embedder interface, and the adapter that lays a batch
// out as zarn_embed_input records, calls the host and reads its answer.

#include <vector>

#include "core/backends/default/vector/embedder_registry.h"
#include "zarn.h"

namespace zarn {
class Database;
}

namespace zarn::ffi {

// Releases the user pointer (when free_user is given) when destroyed.
class HostVectorEmbedder final : public backend::vector::EmbedderCallback {
 public:
  HostVectorEmbedder(zarn_embed_fn callback, void* user, zarn_free_fn free_user) noexcept
      : callback_(callback), user_(user), free_user_(free_user) {}
  ~HostVectorEmbedder() override;
  HostVectorEmbedder(const HostVectorEmbedder&) = delete;
  HostVectorEmbedder& operator=(const HostVectorEmbedder&) = delete;

  backend::vector::EmbeddingBatchResult embed(
      const std::vector<backend::vector::VectorEmbeddingInput>& batch) override;

 private:
  zarn_embed_fn callback_;
  void* user_;
  zarn_free_fn free_user_;
};

inline constexpr std::size_t kEmbedderMessageBytes = 4096;

// One call of the host callback for the batch: no call for an empty batch;
// refused when dims is 0 or differs between inputs.
backend::vector::EmbeddingBatchResult embedder_trampoline(
    zarn_embed_fn callback, void* user, const std::vector<backend::vector::VectorEmbeddingInput>& batch);

// After a registration: drains the vector queue at once (in a write
// transaction of its own) when the database is a current file database in
// autocommit mode with a node vector index; otherwise the next commit or
// writing statement drains.
void catch_up_vector_indexes(Database& db);

}  // namespace zarn::ffi
