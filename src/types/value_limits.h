#pragma once

#include <cstddef>

namespace zarn::types {

// Deepest nesting of lists, JSON arrays and objects, and spatial collections
// that the value layer reads, writes, renders or keys. Stored values come from
// files that can be crafted, so every recursive walk stops here instead of
// exhausting the stack.
inline constexpr std::size_t kMaxValueNesting = 256;

}  // namespace zarn::types
