#pragma once
// Membership in short lists of dictionary, node and relationship ids.

#include <cstdint>
#include <span>

namespace zarn::sql {

// Whether id occurs in ids. A plain scan the compiler vectorises; callers use
// it on the small id lists of one statement, where it beats building a set.
bool slice_contains_i64(std::span<const std::int64_t> ids, std::int64_t id) noexcept;

}  // namespace zarn::sql
