/*
 * Appends text as a quoted JSON string, copying each stretch of bytes that needs no escape in one
 * go.
 */
#include "types/json_string.h"

namespace zarn::types {

void append_json_quoted(std::string& out, std::string_view text, HexCase hex_case) {
  const char* hex = hex_case == HexCase::Upper ? "0123456789ABCDEF" : "0123456789abcdef";
  out.push_back('"');
  std::size_t run = 0;  // start of the pending unescaped run
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The unsigned form keeps UTF-8 bytes from 0x80 up above the 0x20 test; as negative chars they
    // would look like control characters.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    // In a"b the quote at i = 1 flushes the single byte a, and run moves to 2.
    out.append(text.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\b': out.append("\\b"); break;
      case '\f': out.append("\\f"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      default:
        out.append("\\u00");
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 0xF]);
    }
  }
  out.append(text.data() + run, text.size() - run);
  out.push_back('"');
}

}  // namespace zarn::types
