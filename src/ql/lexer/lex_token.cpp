/*
 * Derives texts from the stored byte spans by trimming delimiters; nothing is copied, so each
 * result is a view into source. The trims check no characters and rely on kind and flags matching
 * what the span covers.
 */
#include "ql/lexer/lex_token.h"

namespace zarn::ql {

std::string_view LexOutput::text_of(const LexToken& token) const noexcept {
  ByteSpan s = token.span;
  switch (token.kind) {
    case LexKind::Literal:
      switch (token.literal) {
        case LexLiteralKind::HexInteger:
        case LexLiteralKind::OctalInteger: s.start += 2; break;
        case LexLiteralKind::String:
          s.start += 1;
          // Without a closing quote the last byte belongs to the body: an unterminated "ab gives
          // ab, not a.
          if (!token.unterminated()) s.end -= 1;
          break;
        default: break;
      }
      break;
    case LexKind::Comment:
      s.start += 2;
      // A line comment has no closer, so only a terminated block comment loses two bytes at its
      // end.
      if (token.block() && !token.unterminated()) s.end -= 2;
      break;
    default: break;
  }
  return slice(s);
}

std::string_view LexOutput::piece_text(const LexPiece& piece) const noexcept {
  ByteSpan s = piece.span;
  switch (piece.kind) {
    case LexPieceKind::SimpleEscape: s.start += 1; break;
    case LexPieceKind::UnicodeEscape4:
    case LexPieceKind::UnicodeEscape8: s.start += 2; break;
    default: break;
  }
  return slice(s);
}

RealParts LexOutput::real_parts(const LexToken& token) const noexcept {
  std::string_view text = slice(token.span);
  RealParts parts;
  std::size_t i = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  parts.integer_part = text.substr(0, i);
  if (i < text.size() && text[i] == '.') {
    std::size_t f = ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    parts.has_fraction = true;
    parts.fraction_part = text.substr(f, i - f);
  }
  // For 12.5e-3 the parts are 12, 5, a negative exponent and 3; the sign is kept out of the
  // digits.
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && text[i] == '-') {
      parts.negative_exponent = true;
      ++i;
    }
    parts.exponent = text.substr(i);
  }
  return parts;
}

}  // namespace zarn::ql
