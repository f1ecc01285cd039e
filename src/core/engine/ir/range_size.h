#pragma once
// How many values a range() may build. A range is enumerated lazily where
// the statement lets it stop early (an UNWIND of constant bounds under a
// plain LIMIT); everywhere else its values are built in full, as a list or
// as rows of a temporary table, so a range past this bound is refused
// before any memory is spent on it.

#include <cstdint>
#include <string>

namespace zarn::engine::ir {

inline constexpr std::uint64_t kMaxRangeElements = 10'000'000;

// The number of values of range(start, end, step); 0 when the range runs the
// other way. REQUIRES: step != 0.
std::uint64_t range_element_count(std::int64_t start, std::int64_t end, std::int64_t step) noexcept;

// "range() would build more than {kMaxRangeElements} values".
std::string range_too_long_message();

// Throws EngineError InvalidQuery with range_too_long_message when a range
// that is built in full holds more than kMaxRangeElements values.
void check_range_element_count(std::uint64_t count);

}  // namespace zarn::engine::ir
