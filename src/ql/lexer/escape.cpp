/*
 * Turns one recorded escape into a character or an error text. decode_escape chooses by piece
 * kind: Unicode escapes go to unicode_escape_char with their hex digits, simple ones are looked up
 * by the character after the backslash. The error texts are string literals, so a result does not
 * depend on the input staying alive.
 */
#include "ql/lexer/escape.h"

#include <cstdint>

namespace zarn::ql {

EscapeResult unicode_escape_char(std::string_view hex_digits) {
  // Eight hex digits fill 32 bits exactly, so this limit keeps value from overflowing.
  if (hex_digits.empty() || hex_digits.size() > 8) return std::string_view("invalid digit found in string");
  std::uint32_t value = 0;
  for (char c : hex_digits) {
    std::uint32_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<std::uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<std::uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<std::uint32_t>(c - 'A' + 10);
    } else {
      return std::string_view("invalid digit found in string");
    }
    value = value * 16 + digit;
  }
  // Surrogate halves are refused one by one; D83D followed by DE00 is not joined into a pair.
  if ((value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return std::string_view("bad unicode scalar value");
  return static_cast<char32_t>(value);
}

EscapeResult decode_escape(const LexPiece& escape, std::string_view text) {
  switch (escape.kind) {
    case LexPieceKind::UnicodeEscape4:
    case LexPieceKind::UnicodeEscape8: return unicode_escape_char(text);
    case LexPieceKind::SimpleEscape: break;
    case LexPieceKind::Run:
    case LexPieceKind::Backquote: return std::string_view("bad escape sequence");
  }
  switch (escape.ch) {
    case U'"': return U'"';
    case U'\'': return U'\'';
    case U'\\': return U'\\';
    case U'b':
    case U'B': return U'\b';
    case U'f':
    case U'F': return U'\f';
    case U'n':
    case U'N': return U'\n';
    case U'r':
    case U'R': return U'\r';
    case U't':
    case U'T': return U'\t';
    default: return std::string_view("bad escape sequence");
  }
}

}  // namespace zarn::ql
