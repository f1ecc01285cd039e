// randomUUID(): a fresh version 4 UUID on every call.

#include <sqlite3.h>

#include <array>
#include <string>

#include "types/sql_functions/bodies.h"

namespace zarn::types::sql_functions {

// From SQLite's random source, in lower-case hex.
StoredCell cypher_random_uuid(sqlite3_context*, FunctionArgs) {
  std::array<unsigned char, 16> bytes{};
  sqlite3_randomness(static_cast<int>(bytes.size()), bytes.data());
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 0x0F];
  }
  return CellText{std::move(out)};
}

}  // namespace zarn::types::sql_functions
