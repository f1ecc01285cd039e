#pragma once

#include <charconv>
#include <cstdint>
#include <string>

namespace zarn::types {

// Plain decimal with a leading '-' for negatives.
inline void append_int(std::string& out, std::int64_t value) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, r.ptr);
}

}  // namespace zarn::types
