#pragma once
// The one door to the HNSW library: an index of 32-bit float vectors under
// unsigned 64-bit keys, created, filled, searched, saved and opened again.
// The library's headers stay behind this file; its failures arrive as
// HnswError carrying the library's own text.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zarn::backend::vector {

class HnswError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class HnswMetric : std::uint8_t { Cosine, L2Squared, InnerProduct };

// 0 for connectivity and expansion_add picks the library's default.
struct HnswCreateOptions {
  std::size_t dimensions = 0;
  HnswMetric metric = HnswMetric::Cosine;
  std::size_t connectivity = 0;
  std::size_t expansion_add = 0;
  std::size_t expansion_search = 0;
};

struct HnswMatch {
  std::uint64_t key = 0;
  float distance = 0;
};

class HnswIndex {
 public:
  static HnswIndex create(const HnswCreateOptions& options);
  // The file loaded whole (writable) or mapped read-only; its header decides
  // dimensions, metric, scalar kind and the multi-vector flag.
  static HnswIndex load(const std::string& path);
  static HnswIndex view(const std::string& path);

  HnswIndex(HnswIndex&&) noexcept;
  HnswIndex& operator=(HnswIndex&&) noexcept;
  ~HnswIndex();

  // Room for `members` vectors; the first form prepares as many thread
  // contexts as the machine has hardware threads, the second exactly
  // `threads`, each of which may add concurrently under its own number.
  void reserve(std::size_t members);
  void reserve(std::size_t members, std::size_t threads);
  // The first form takes the graph place of the node removed last, if any,
  // and keeps the keys that node linked to for relink_unreached. The second,
  // for filling a new index from several threads, never reuses a place.
  void add(std::uint64_t key, const float* vector);
  void add(std::uint64_t key, const float* vector, std::size_t thread);
  // Whether a vector was removed. Its node stays in the graph, out of every
  // search and of size(), until an add takes its place.
  bool remove(std::uint64_t key);
  bool contains(std::uint64_t key) const;
  // Nearest first. Stored vectors equal to the query are among the
  // candidates whatever the graph reaches: the first search of an index
  // takes the vectors by value (shared by the indexes opened from one
  // unchanged file) and any change drops them.
  std::vector<HnswMatch> search(const float* query, std::size_t wanted) const;
  // The keys that the node of `key` links to, at every layer; empty for a
  // missing key. Removing and adding a key again drops its node's links,
  // which may have been the only way a search reached those keys.
  std::vector<std::uint64_t> linked_keys(std::uint64_t key) const;
  // Adds again, with its stored vector, each of `keys` and of the keys kept
  // by adds that took a removed node's place, that a search at that vector
  // no longer finds, so that the graph links to it again; a bounded number of
  // passes over what is still unreached (and what re-adding it unlinked).
  // Missing keys are skipped.
  void relink_unreached(std::vector<std::uint64_t> keys);
  void save(const std::string& path) const;

  // The vectors present, removed ones not counted.
  std::size_t size() const;
  std::size_t dimensions() const;
  // None for a metric this system never creates.
  std::optional<HnswMetric> metric() const;
  bool stores_f32() const;
  bool multi() const;
  std::size_t memory_usage() const;
  void change_expansion_search(std::size_t expansion);
  // Frees the vectors, the graph and any mapping.
  void reset();

 private:
  struct Impl;
  explicit HnswIndex(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace zarn::backend::vector
