#include "core/backends/default/sql/id_lists.h"

namespace zarn::sql {

bool slice_contains_i64(std::span<const std::int64_t> ids, std::int64_t id) noexcept {
  // No early exit inside a block of eight, so each block is one vector compare.
  constexpr std::size_t kBlock = 8;
  std::size_t i = 0;
  for (; i + kBlock <= ids.size(); i += kBlock) {
    bool found = false;
    for (std::size_t j = 0; j < kBlock; ++j) found |= ids[i + j] == id;
    if (found) return true;
  }
  for (; i < ids.size(); ++i)
    if (ids[i] == id) return true;
  return false;
}

}  // namespace zarn::sql
