#pragma once
// Names of per-statement temporary objects: "<prefix>_<n>" from a counter in
// traversal order, so generated SQL is the same on every run.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace zarn::engine {

// ("__binds", 3) -> ("__binds_3", 4): the name and the next number.
inline std::pair<std::string, std::uint64_t> numbered_name(std::string_view prefix, std::uint64_t n) {
  return {std::string(prefix) + "_" + std::to_string(n), n + 1};
}

}  // namespace zarn::engine
