/*
 * Finds stored vectors that may equal a query by hashing their floats and searching a sorted list
 * of hash and key pairs. A lookup is filled with add, sorted once by seal and then only read,
 * which lets many indexes share one const instance. A process-wide table under one mutex holds the
 * latest lookup for each directory and rebuilds it when the path or file identity differs.
 */
#include "core/backends/default/vector/exact_vector_lookup.h"

#include <algorithm>
#include <bit>
#include <filesystem>
#include <mutex>
#include <unordered_map>

namespace zarn::backend::vector {
namespace {

// 64-bit FNV-1a over the values' bits, -0 taken as +0 since the two compare
// equal.
std::uint64_t exact_vector_hash(const float* vector, std::size_t dimensions) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (std::size_t i = 0; i < dimensions; ++i) {
    // The two zeros differ in their sign bit, so without this a query holding -0 would miss a
    // stored +0.
    const float value = vector[i] == 0.0F ? 0.0F : vector[i];
    // Mixes in a whole 32-bit float per step, not single bytes. Queries and stored vectors must go
    // through this same function for their hashes to meet.
    hash ^= std::bit_cast<std::uint32_t>(value);
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

}  // namespace

void ExactVectorLookup::reserve(std::size_t vectors) { entries_.reserve(vectors); }

void ExactVectorLookup::add(std::uint64_t key, const float* vector) {
  entries_.emplace_back(exact_vector_hash(vector, dimensions_), key);
}

// Pairs order by hash first, then key, so equal hashes lie side by side. The binary search in
// candidates() depends on this.
void ExactVectorLookup::seal() { std::sort(entries_.begin(), entries_.end()); }

std::vector<std::uint64_t> ExactVectorLookup::candidates(const float* query) const {
  const std::uint64_t hash = exact_vector_hash(query, dimensions_);
  // Key 0 is the smallest possible, so the search lands on the first entry of the hash. With
  // entries (5,2), (7,1), (7,9) and hash 7 it stops at (7,1), and the loop collects 1 and 9.
  auto at = std::lower_bound(entries_.begin(), entries_.end(), std::pair<std::uint64_t, std::uint64_t>{hash, 0});
  std::vector<std::uint64_t> keys;
  for (; at != entries_.end() && at->first == hash; ++at) keys.push_back(at->second);
  return keys;
}

namespace {

struct SharedExactLookup {
  std::string path;
  SidecarFileIdentity identity;
  std::shared_ptr<const ExactVectorLookup> lookup;
};

// By directory, for the whole process. Bounded: past kMaxDirectories it
// starts over.
class SharedExactLookups {
 public:
  static constexpr std::size_t kMaxDirectories = 64;

  std::shared_ptr<const ExactVectorLookup> get(const std::string& path, const SidecarFileIdentity& identity,
                                               const std::function<ExactVectorLookup()>& make) {
    const std::string directory = std::filesystem::path(path).parent_path().string();
    // Held while make() runs, so threads asking for the same file build it once. Requests for
    // other directories wait too, and make must not call back into this table.
    const std::lock_guard lock(mutex_);
    // Both must match: a new file under another path and a file rewritten in place each cause a
    // rebuild.
    if (const auto found = by_directory_.find(directory);
        found != by_directory_.end() && found->second.path == path && found->second.identity == identity) {
      return found->second.lookup;
    }
    auto lookup = std::make_shared<const ExactVectorLookup>(make());
    // Clearing drops only the table's references; lookups already handed out stay alive with their
    // holders.
    if (by_directory_.size() >= kMaxDirectories) by_directory_.clear();
    by_directory_.insert_or_assign(directory, SharedExactLookup{path, identity, lookup});
    return lookup;
  }

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, SharedExactLookup> by_directory_;
};

}  // namespace

std::shared_ptr<const ExactVectorLookup> shared_exact_vector_lookup(const std::string& path,
                                                                    const SidecarFileIdentity& identity,
                                                                    const std::function<ExactVectorLookup()>& make) {
  // One instance for the process, created on first use; C++ makes that initialisation thread-safe.
  static SharedExactLookups lookups;
  return lookups.get(path, identity, make);
}

}  // namespace zarn::backend::vector
