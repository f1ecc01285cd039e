/*
 * Keeps opened vector indexes in a per-thread list ordered by last use, bounded by an entry count
 * and an optional byte total read from the environment. A query stats its sidecar to form a key,
 * looks that key up, and on a miss opens the file and inserts the result; a fresh save can insert
 * its index directly. With a count of 0 the list is emptied and queries use kept read-only views
 * instead.
 */
#include "core/backends/default/vector/index_cache.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string>

#include "core/backends/default/vector/kept_sidecar_views.h"

namespace zarn::backend::vector {
namespace {

// A decimal unsigned 64-bit count with an optional leading '+'.
std::optional<std::uint64_t> cache_limit_from_env(const char* name) {
  const char* text = std::getenv(name);
  if (text == nullptr) return std::nullopt;
  std::string_view digits(text);
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so the value cannot wrap: 1844674407370955161 may still take a
    // final 5, which gives the 64-bit maximum, but a final 6 makes the whole text invalid.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// The larger of the memory estimate and the file length is charged against the byte limit.
std::uint64_t cache_entry_bytes(const HnswIndex& index, const VectorSidecarKey& key) {
  return std::max<std::uint64_t>(index.memory_usage(), key.file_length);
}

}  // namespace

VectorIndexCacheLimits vector_index_cache_limits() {
  return {cache_limit_from_env("ZARN_VECTOR_INDEX_CACHE_MAX_ENTRIES").value_or(0),
          cache_limit_from_env("ZARN_VECTOR_INDEX_CACHE_MAX_BYTES")};
}

bool vector_index_cache_enabled() { return vector_index_cache_limits().max_entries != 0; }

void VectorIndexCache::clear() {
  entries_.clear();
  bytes_ = 0;
}

void VectorIndexCache::trim(const VectorIndexCacheLimits& limits) {
  if (limits.max_entries == 0) {
    clear();
    return;
  }
  while (entries_.size() > limits.max_entries || (limits.max_bytes && bytes_ > *limits.max_bytes)) {
    // A byte count left over with no entries is reset here, since front() needs a non-empty list.
    if (entries_.empty()) {
      bytes_ = 0;
      return;
    }
    // The total saturates and may be less than the true sum, so the subtraction is clamped at 0.
    bytes_ -= std::min(bytes_, entries_.front().bytes);
    entries_.pop_front();
  }
}

std::shared_ptr<HnswIndex> VectorIndexCache::get(const VectorSidecarKey& key, const VectorIndexCacheLimits& limits) {
  // Limits may have changed since the last call, so they are enforced before the lookup and an
  // entry now over them is not returned.
  trim(limits);
  const auto found = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.key == key; });
  if (found == entries_.end()) return nullptr;
  // Relinks the node at the back without copying the entry.
  entries_.splice(entries_.end(), entries_, found);
  return entries_.back().index;
}

bool VectorIndexCache::insert(VectorSidecarKey key, std::shared_ptr<HnswIndex> index, std::uint64_t bytes,
                              const VectorIndexCacheLimits& limits) {
  if (limits.max_entries == 0) {
    clear();
    return false;
  }
  // Refused before the list is touched, so an oversized index evicts nothing.
  if (limits.max_bytes && bytes > *limits.max_bytes) return false;
  const auto same = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.key == key; });
  if (same != entries_.end()) {
    bytes_ -= std::min(bytes_, same->bytes);
    entries_.erase(same);
  }
  bytes_ = saturating_add(bytes_, bytes);
  entries_.push_back(Entry{std::move(key), std::move(index), bytes});
  // The new entry sits at the back and fits the limit alone, so older ones go first: with a limit
  // of 100 and entries of 40 and 50, adding 30 makes 120, and dropping the 40 leaves 80.
  trim(limits);
  return true;
}

VectorIndexCache& thread_vector_index_cache() {
  thread_local VectorIndexCache cache;
  return cache;
}

std::shared_ptr<HnswIndex> open_vector_index_cached(std::string_view root, const VectorIndexSpec& spec) {
  const VectorIndexCacheLimits limits = vector_index_cache_limits();
  VectorIndexCache& cache = thread_vector_index_cache();
  if (limits.max_entries == 0) {
    cache.clear();
    return open_kept_vector_sidecar_view(root, spec);
  }
  // With the cache on, the thread's kept views are let go, so it does not hold on to both kinds.
  release_kept_vector_sidecar_views();
  VectorSidecarKey key = stat_vector_sidecar(root, spec);
  if (auto hit = cache.get(key, limits)) return hit;
  auto opened = std::make_shared<HnswIndex>(open_vector_sidecar(root, spec));
  const std::uint64_t bytes = cache_entry_bytes(*opened, key);
  cache.insert(std::move(key), opened, bytes, limits);
  // Returned even when the insert declined it; the caller's shared pointer also outlives a later
  // eviction.
  return opened;
}

void publish_vector_index_to_cache(std::string_view root, const VectorIndexSpec& spec, std::string_view token,
                                   HnswIndex index) {
  // Whatever is not kept is freed with `index`; a failure only means the
  // next query loads the file.
  try {
    VectorIndexSpec saved = spec;
    saved.sidecar_token = std::string(token);
    VectorSidecarKey key = stat_vector_sidecar(root, saved);
    check_vector_sidecar(index, saved);
    const VectorIndexCacheLimits limits = vector_index_cache_limits();
    VectorIndexCache& cache = thread_vector_index_cache();
    if (limits.max_entries == 0) {
      cache.clear();
      return;
    }
    // Measured before the next call moves both the key and the index away.
    const std::uint64_t bytes = cache_entry_bytes(index, key);
    cache.insert(std::move(key), std::make_shared<HnswIndex>(std::move(index)), bytes, limits);
  } catch (...) {
  }
}

}  // namespace zarn::backend::vector
