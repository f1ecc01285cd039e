/*
 * Answers whether an id belongs to a fixed set. build() sorts the ids, drops duplicates and picks
 * a bitmap counted from the smallest id when they lie close together, else hashed_. contains()
 * tells the two apart by words_ being empty, which also makes an empty set reject every id.
 */
#include "core/backends/default/vector/allowed_node_set.h"

#include <algorithm>

namespace zarn::backend::vector {

namespace {

constexpr std::uint64_t kMaxBitmapSpan = 10'000'000;
constexpr std::uint64_t kMaxSpanPerMember = 16;

}  // namespace

AllowedNodeSet AllowedNodeSet::build(std::vector<std::int64_t> ids) {
  AllowedNodeSet set;
  if (ids.empty()) return set;
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  set.count_ = ids.size();
  // Unsigned arithmetic: the span of two extreme ids does not overflow.
  const std::uint64_t span = static_cast<std::uint64_t>(ids.back()) - static_cast<std::uint64_t>(ids.front()) + 1;
  // The span wraps to 0 when the ids cover the full 64-bit range. Ids 100 and 131 span 32, just
  // within 16 per id, and share one word; 100 and 132 span 33 and are hashed.
  if (span == 0 || span > kMaxBitmapSpan || span > kMaxSpanPerMember * ids.size()) {
    set.hashed_.insert(ids.begin(), ids.end());
    return set;
  }
  set.minimum_ = ids.front();
  set.words_.assign(static_cast<std::size_t>((span + 63) / 64), 0);
  for (const std::int64_t id : ids) {
    const std::uint64_t offset = static_cast<std::uint64_t>(id) - static_cast<std::uint64_t>(set.minimum_);
    set.words_[offset / 64] |= std::uint64_t{1} << (offset % 64);
  }
  return set;
}

bool AllowedNodeSet::contains(std::int64_t id) const {
  if (words_.empty()) return hashed_.contains(id);
  if (id < minimum_) return false;
  const std::uint64_t offset = static_cast<std::uint64_t>(id) - static_cast<std::uint64_t>(minimum_);
  if (offset / 64 >= words_.size()) return false;
  return (words_[offset / 64] >> (offset % 64) & 1) != 0;
}

}  // namespace zarn::backend::vector
