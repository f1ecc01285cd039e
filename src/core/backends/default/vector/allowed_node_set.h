#pragma once
// The nodes a filtered vector search may return: a bitmap over the id span
// while it stays small next to its members, a hash set otherwise, so each
// membership test is constant-time either way.

#include <cstdint>
#include <unordered_set>
#include <vector>

namespace zarn::backend::vector {

class AllowedNodeSet {
 public:
  // Duplicates allowed. The bitmap form is taken when the span from the
  // smallest to the largest id is at most 10,000,000 and at most 16 per
  // distinct id.
  static AllowedNodeSet build(std::vector<std::int64_t> ids);

  bool contains(std::int64_t id) const;
  std::size_t size() const noexcept { return count_; }
  bool is_bitmap() const noexcept { return !words_.empty(); }
  std::size_t bitmap_words() const noexcept { return words_.size(); }

 private:
  std::int64_t minimum_ = 0;
  std::vector<std::uint64_t> words_;  // bit (id - minimum_) per member
  std::unordered_set<std::int64_t> hashed_;
  std::size_t count_ = 0;
};

inline AllowedNodeSet build_allowed_node_set(std::vector<std::int64_t> ids) {
  return AllowedNodeSet::build(std::move(ids));
}

}  // namespace zarn::backend::vector
