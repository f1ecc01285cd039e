#pragma once
// Lexer tokens: the statement text cut into pieces that cover it without
// gaps. Tokens keep byte spans; their texts are views into the statement
// text (LexOutput::text_of), which must outlive them.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "ql/lexer/token.h"

namespace zarn::ql {

// Byte range in the statement text, end exclusive.
struct ByteSpan {
  std::size_t start = 0;
  std::size_t end = 0;
  friend bool operator==(const ByteSpan&, const ByteSpan&) = default;
};

enum class LexKind : std::uint8_t {
  Ident,        // plain word, or backquoted name (pieces)
  DotDot,       // ".."
  Punct,        // one punctuation mark
  Literal,      // number or string
  Comment,      // line or block comment
  Whitespace,   // maximal run of whitespace
  Unsupported,  // one character that starts no other token
};

enum class LexLiteralKind : std::uint8_t {
  RealExponent,    // mantissa, "e"/"E", optional "-", digits
  RealRegular,     // digits*, ".", digits+
  HexInteger,      // "0x" hex digits
  OctalInteger,    // "0o" octal digits
  DecimalInteger,  // "0", or 1-9 then digits
  String,          // single- or double-quoted
};

// One item of a backquoted name or a string body.
enum class LexPieceKind : std::uint8_t {
  Run,             // characters as written
  Backquote,       // a doubled backquote in a backquoted name: one backquote
  SimpleEscape,    // backslash and one character (ch)
  UnicodeEscape4,  // "\u" and 4 hex digits
  UnicodeEscape8,  // "\u" and 8 hex digits
};

struct LexPiece {
  ByteSpan span;    // the whole piece as written, backslash included
  char32_t ch = 0;  // SimpleEscape: the character after the backslash
  LexPieceKind kind = LexPieceKind::Run;
};

// Mantissa and exponent of a real literal, as views of its text.
struct RealParts {
  std::string_view integer_part;   // may be empty (".5")
  std::string_view fraction_part;  // empty when there is no point
  bool has_fraction = false;
  bool negative_exponent = false;  // RealExponent: "-" after the "e"
  std::string_view exponent;       // RealExponent: the digits after "e" and the sign
};

// One lexer token: 32 bytes, texts kept as byte spans into the statement text
// (LexOutput::text_of gives them as views).
struct LexToken {
  ByteSpan span;
  std::uint32_t first_piece = 0;  // into LexOutput::pieces (strings, backquoted names)
  std::uint32_t piece_count = 0;
  LexKind kind = LexKind::Unsupported;
  LexLiteralKind literal = LexLiteralKind::DecimalInteger;
  std::uint8_t flags = 0;
  std::uint8_t punct_kind = 0;  // Punct: its PunctKind
  char32_t ch = 0;              // Punct: the look-alike character (else 0); Unsupported: the character

  static constexpr std::uint8_t kBackquoted = 1;    // Ident written between backquotes
  static constexpr std::uint8_t kUnterminated = 2;  // string, backquoted name or block comment: no closing delimiter
  static constexpr std::uint8_t kBlock = 4;         // Comment: "/* */" (else "//")
  static constexpr std::uint8_t kDoubleQuoted = 8;  // String

  bool backquoted() const noexcept { return flags & kBackquoted; }
  bool unterminated() const noexcept { return flags & kUnterminated; }
  bool block() const noexcept { return flags & kBlock; }
  bool double_quoted() const noexcept { return flags & kDoubleQuoted; }
  Punct punct() const noexcept { return {static_cast<PunctKind>(punct_kind), ch}; }
};
static_assert(sizeof(LexToken) == 32);

// The lexer's result: tokens in text order, the pieces they refer to, and the
// text they lie in.
struct LexOutput {
  std::string_view source;
  std::vector<LexToken> tokens;
  std::vector<LexPiece> pieces;

  std::span<const LexPiece> pieces_of(const LexToken& token) const noexcept {
    return std::span<const LexPiece>(pieces).subspan(token.first_piece, token.piece_count);
  }

  std::string_view slice(ByteSpan span) const noexcept { return source.substr(span.start, span.end - span.start); }

  // The token's text: Ident the word (plain) or the whole token with its
  // backquotes; Punct, DotDot, Whitespace, Unsupported and real literals the
  // token as written; integer literals the digits without "0x" or "0o";
  // String the body between the quotes; Comment the body without "//", "/*"
  // and "*/".
  std::string_view text_of(const LexToken& token) const noexcept;

  // A piece's text: a Run as written, the escaped character of a
  // SimpleEscape, the hex digits of a Unicode escape, "``" for a Backquote.
  std::string_view piece_text(const LexPiece& piece) const noexcept;

  // Mantissa and exponent of a RealRegular or RealExponent literal.
  RealParts real_parts(const LexToken& token) const noexcept;
};

}  // namespace zarn::ql
