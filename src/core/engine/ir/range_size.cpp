#include "core/engine/ir/range_size.h"

#include <fmt/format.h>

#include "base/engine_error.h"

namespace zarn::engine::ir {

std::uint64_t range_element_count(std::int64_t start, std::int64_t end, std::int64_t step) noexcept {
  if (step > 0 ? start > end : start < end) return 0;
  // 128 bits hold the span of any two 64-bit integers; only the count of
  // range(least, greatest) passes 64 bits.
  const __int128 count = (static_cast<__int128>(end) - start) / step + 1;
  constexpr std::uint64_t kMost = ~std::uint64_t{0};
  return count > static_cast<__int128>(kMost) ? kMost : static_cast<std::uint64_t>(count);
}

std::string range_too_long_message() {
  return fmt::format("range() would build more than {} values", kMaxRangeElements);
}

void check_range_element_count(std::uint64_t count) {
  if (count > kMaxRangeElements) throw invalid_query(range_too_long_message());
}

}  // namespace zarn::engine::ir
