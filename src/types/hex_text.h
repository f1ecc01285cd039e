#pragma once
// Bytes as upper-case hex digits, two per byte: the form of blob literals
// ("X'0A'") and of bytes in display text ("0x0A").

#include <string>
#include <string_view>

namespace zarn::types {

inline void append_upper_hex(std::string& out, std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0xF]);
  }
}

}  // namespace zarn::types
