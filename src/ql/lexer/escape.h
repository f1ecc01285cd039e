#pragma once
// Decoding of string escapes (the lexer only records them).

#include <string_view>
#include <variant>

#include "ql/lexer/lex_token.h"

namespace zarn::ql {

// A decoded character, or the decoder's error text.
using EscapeResult = std::variant<char32_t, std::string_view>;

// 4 or 8 hex digits to a character; "bad unicode scalar value" for
// surrogates and values past U+10FFFF.
EscapeResult unicode_escape_char(std::string_view hex_digits);

// One escape piece (its text as LexOutput::piece_text gives it): a quote, a
// backslash, or b f n r t in either case after the backslash, or a Unicode
// escape; any other simple escape gives "bad escape sequence".
EscapeResult decode_escape(const LexPiece& escape, std::string_view text);

}  // namespace zarn::ql
