/*
 * Gives the value tests short ways to write bytes as hex and to build cells and lists, so that a
 * table row can hold a whole stored value.
 */
#pragma once
// Small helpers shared by the value-layer tests.

#include <cctype>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "types/hex_text.h"
#include "types/property_value.h"
#include "types/stored_cell.h"

namespace zarn::types::testing {

inline constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();

// "36 0300" -> the bytes 0x36 0x03 0x00; spaces are ignored.
inline std::string hex_bytes(std::string_view hex) {
  std::string out;
  // Holds the first digit of a pair until the second arrives; -1 means none is waiting. "36" gives
  // 3 * 16 + 6 = 0x36. Digits must come in pairs, as a last single one adds no byte.
  int pending = -1;
  for (char c : hex) {
    if (std::isspace(static_cast<unsigned char>(c))) continue;
    const int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::toupper(c) - 'A' + 10);
    if (pending < 0) {
      pending = v;
    } else {
      out.push_back(static_cast<char>(pending * 16 + v));
      pending = -1;
    }
  }
  return out;
}

inline std::string to_hex(std::string_view bytes) {
  std::string out;
  append_upper_hex(out, bytes);
  return out;
}

// A string literal passed here ends at its first zero byte; bytes that contain zeros need a view
// with an explicit length.
inline StoredCellRef blob(std::string_view bytes) { return CellBlobRef{bytes}; }
inline StoredCellRef text(std::string_view bytes) { return CellTextRef{bytes}; }

inline PropertyValue list(ListValue l) { return make_list(std::move(l)); }
inline PropertyValue generic(std::initializer_list<PropertyValue> items) {
  return make_list(ListValue{ListValue::Generic(items)});
}

}  // namespace zarn::types::testing
