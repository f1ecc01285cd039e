/*
 * Escapes text byte by byte, so the bytes of a multi-byte UTF-8 character pass through unchanged.
 */
#include "ql/lexer/debug_quoted.h"

#include <cstdio>

namespace zarn::ql {

void append_debug_quoted(std::string& out, std::string_view text) {
  out += '"';
  for (const char c : text) {
    // Where char is signed, 0xC3 would be negative and pass the < 0x20 test below; the unsigned
    // value prevents that.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (byte < 0x20 || byte == 0x7f) {
          char escaped[16];
          std::snprintf(escaped, sizeof escaped, "\\u{%x}", byte);
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

}  // namespace zarn::ql
