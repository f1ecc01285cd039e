#pragma once
// Character classes and text measures of the Cypher lexer and token pass.
// ASCII is answered from tables; everything else asks ICU.

#include <cstddef>
#include <string>
#include <string_view>

namespace zarn::ql {

// Identifier start: XID_Start or one of the ten connector punctuation
// characters ("_", U+203F, ...).
bool is_ident_start(char32_t c) noexcept;

// Identifier part: XID_Continue or one of the 62 currency symbols ("$",
// U+00A2, ..., U+20A0 to U+20BF, ...).
bool is_ident_part(char32_t c) noexcept;

// One of the 29 whitespace characters (U+FEFF and U+0085 are not).
bool is_lex_whitespace(char32_t c) noexcept;

// Terminal columns of one character: 0 for combining and other zero-width
// characters, 2 for wide, fullwidth and emoji-presentation characters, 1
// otherwise; every character up to U+00A0 (controls included) counts 1.
unsigned display_width(char32_t c) noexcept;

// Terminal columns of a UTF-8 text (sum of its characters; an emoji followed
// by the emoji variation selector counts 2). Invalid bytes count 1 each.
std::size_t display_width(std::string_view text) noexcept;

// Full Unicode upper-case mapping (language-neutral): "ıs" gives "IS",
// "ß" gives "SS".
std::string full_upper_case(std::string_view text);

// Decodes the character at text[pos] into c and returns its byte length;
// returns 0 (and U+FFFD) when the bytes there are not well-formed UTF-8.
std::size_t decode_utf8(std::string_view text, std::size_t pos, char32_t& c) noexcept;

void append_utf8(std::string& out, char32_t c);

}  // namespace zarn::ql
