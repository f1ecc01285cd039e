#pragma once
// The optional cache of opened vector indexes, one per thread and shared by
// every database handle used on that thread. Off unless
// ZARN_VECTOR_INDEX_CACHE_MAX_ENTRIES is a positive count; then queries
// open sidecars loaded whole through it, and freshly saved indexes are
// handed to it, so the first query after a commit finds them. When off,
// queries search read-only mappings the thread keeps while their sidecars
// are unchanged (kept_sidecar_views.h).

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/backends/default/vector/hnsw_index.h"
#include "core/backends/default/vector/sidecar_files.h"

namespace zarn::backend::vector {

struct VectorIndexCacheLimits {
  std::uint64_t max_entries = 0;           // 0: the cache is off
  std::optional<std::uint64_t> max_bytes;  // none: no byte limit
};

// Read from the environment at every call: an unset or unparsable entry
// count is 0, an unset or unparsable byte count no limit.
VectorIndexCacheLimits vector_index_cache_limits();
bool vector_index_cache_enabled();

// Entries from least to most recently used, with a saturating byte total.
class VectorIndexCache {
 public:
  struct Entry {
    VectorSidecarKey key;
    std::shared_ptr<HnswIndex> index;
    std::uint64_t bytes = 0;
  };

  // A hit moves to the most recently used end. Off: empties the cache.
  std::shared_ptr<HnswIndex> get(const VectorSidecarKey& key, const VectorIndexCacheLimits& limits);
  // False (nothing kept) when off or the entry alone is over the byte limit;
  // an entry of an equal key is replaced.
  bool insert(VectorSidecarKey key, std::shared_ptr<HnswIndex> index, std::uint64_t bytes,
              const VectorIndexCacheLimits& limits);
  // Gives up least recently used entries until within the limits; a limit of
  // 0 entries empties the cache.
  void trim(const VectorIndexCacheLimits& limits);
  void clear();

  const std::list<Entry>& entries() const noexcept { return entries_; }
  std::uint64_t total_bytes() const noexcept { return bytes_; }

 private:
  std::list<Entry> entries_;
  std::uint64_t bytes_ = 0;
};

// The calling thread's cache.
VectorIndexCache& thread_vector_index_cache();

// The committed sidecar for a query: through the cache (loaded whole,
// checked, then kept) when it is on, else a kept read-only mapping.
std::shared_ptr<HnswIndex> open_vector_index_cached(std::string_view root, const VectorIndexSpec& spec);

// Hands an index just saved under `token` to the cache; never fails, and
// frees the index when the cache does not keep it.
void publish_vector_index_to_cache(std::string_view root, const VectorIndexSpec& spec, std::string_view token,
                                   HnswIndex index);

}  // namespace zarn::backend::vector
