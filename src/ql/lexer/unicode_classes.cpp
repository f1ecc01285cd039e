/*
 * Classifies code points for the lexer, measures how many terminal columns text takes, upper-cases
 * it, and converts between UTF-8 and code points. The classifiers settle ASCII by plain
 * comparisons and consult ICU or the short constant tables only above it. The two functions that
 * walk a text share decode_utf8 and must turn its 0 result into a one-byte step themselves, or
 * their loops would not advance. Nothing here keeps mutable state.
 */
#include "ql/lexer/unicode_classes.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

namespace zarn::ql {

namespace {

// The underscore is left out because is_ident_start accepts it in its ASCII branch. is_ident_part
// needs no such table: Unicode counts connector punctuation as XID_Continue.
constexpr std::array<char32_t, 9> kConnectorsBeyondAscii = {0x203F, 0x2040, 0x2054, 0xFE33, 0xFE34,
                                                            0xFE4D, 0xFE4E, 0xFE4F, 0xFF3F};

// Currency symbols that continue an identifier, besides "$" and U+20A0 to U+20BF.
constexpr std::array<char32_t, 29> kCurrencyBeyondAscii = {
    0x00A2, 0x00A3, 0x00A4, 0x00A5,  0x058F,  0x060B,  0x07FE,  0x07FF,  0x09F2, 0x09F3,
    0x09FB, 0x0AF1, 0x0BF9, 0x0E3F,  0x17DB,  0xA838,  0xFDFC,  0xFE69,  0xFF04, 0xFFE0,
    0xFFE1, 0xFFE5, 0xFFE6, 0x11FDD, 0x11FDE, 0x11FDF, 0x11FE0, 0x1E2FF, 0x1ECB0};

constexpr std::array<char32_t, 19> kWhitespaceBeyondAscii = {0x00A0, 0x1680, 0x180E, 0x2000, 0x2001, 0x2002, 0x2003,
                                                             0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A,
                                                             0x2028, 0x2029, 0x202F, 0x205F, 0x3000};

// A linear search, so the tables need not be sorted.
template <std::size_t N>
bool set_contains(const std::array<char32_t, N>& set, char32_t c) {
  return std::find(set.begin(), set.end(), c) != set.end();
}

bool ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }

}  // namespace

bool is_ident_start(char32_t c) noexcept {
  if (c < 0x80) return ascii_letter(c) || c == '_';
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_XID_START) || set_contains(kConnectorsBeyondAscii, c);
}

bool is_ident_part(char32_t c) noexcept {
  if (c < 0x80) return ascii_letter(c) || ascii_digit(c) || c == '_' || c == '$';
  // The accepted currency symbols add up to 1 for "$", 32 for the range U+20A0 to U+20BF and 29
  // from the table, 62 in all.
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_XID_CONTINUE) || (c >= 0x20A0 && c <= 0x20BF) ||
         set_contains(kCurrencyBeyondAscii, c);
}

bool is_lex_whitespace(char32_t c) noexcept {
  // Ten ASCII characters pass: tab to carriage return, then the four separators U+001C to U+001F
  // and the space.
  if (c < 0x80) return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20);
  return set_contains(kWhitespaceBeyondAscii, c);
}

unsigned display_width(char32_t c) noexcept {
  // Must come before the category switch, which would give control characters width 0.
  if (c <= 0xA0) return 1;
  auto u = static_cast<UChar32>(c);
  if (c == 0xAD) return 1;                                    // soft hyphen: shown as a hyphen by terminals
  // These Hangul characters are letters by category, so the switch below would not catch them.
  // U+1112 U+1161 U+11AB, one syllable, measures 2 + 0 + 0 = 2.
  if ((c >= 0x1160 && c <= 0x11FF) || c == 0x200B) return 0;  // Hangul medial vowels and final consonants
  switch (u_charType(u)) {
    case U_NON_SPACING_MARK:
    case U_ENCLOSING_MARK:
    case U_FORMAT_CHAR:
    case U_CONTROL_CHAR: return 0;
    default: break;
  }
  auto eaw = u_getIntPropertyValue(u, UCHAR_EAST_ASIAN_WIDTH);
  if (eaw == U_EA_WIDE || eaw == U_EA_FULLWIDTH) return 2;
  // Catches emoji that are not wide by East Asian width, such as the regional indicator U+1F1E6.
  if (u_hasBinaryProperty(u, UCHAR_EMOJI_PRESENTATION)) return 2;
  return 1;
}

std::size_t display_width(std::string_view text) noexcept {
  std::size_t width = 0;
  char32_t previous = 0;
  unsigned previous_width = 0;
  for (std::size_t i = 0; i < text.size();) {
    auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      ++width;
      ++i;
      previous = b;
      previous_width = 1;
      continue;
    }
    char32_t c;
    std::size_t len = decode_utf8(text, i, c);
    // A malformed byte takes one column and one step. Clearing previous keeps a following
    // variation selector from pairing with an older character.
    if (len == 0) {
      ++width;
      ++i;
      previous = 0;
      previous_width = 1;
      continue;
    }
    // The selector itself measures 0. After a one-column emoji it is raised to 1, so U+2764 U+FE0F
    // gives 1 + 1 = 2, while an emoji already counted as 2 gains nothing.
    unsigned w = display_width(c);
    // Variation selector 16 asks for the emoji presentation of the character before.
    if (c == 0xFE0F && previous_width == 1 && u_hasBinaryProperty(static_cast<UChar32>(previous), UCHAR_EMOJI)) w = 1;
    width += w;
    i += len;
    previous = c;
    previous_width = w;
  }
  return width;
}

std::string full_upper_case(std::string_view text) {
  // UTF-8 -> UTF-16, upper-case with the root locale, and back.
  std::u16string wide;
  // The byte count is enough: no UTF-8 sequence yields more UTF-16 units than it has bytes.
  wide.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t c;
    std::size_t len = decode_utf8(text, i, c);
    // Each malformed byte becomes one U+FFFD, so the result can differ from the input even where
    // no letter changed.
    if (len == 0) {
      c = 0xFFFD;
      len = 1;
    }
    if (c < 0x10000) {
      wide += static_cast<char16_t>(c);
    } else {
      wide += static_cast<char16_t>(U16_LEAD(c));
      wide += static_cast<char16_t>(U16_TRAIL(c));
    }
    i += len;
  }
  // Full case mapping grows a string at most threefold.
  std::u16string upper(wide.size() * 3 + 1, u'\0');
  // ICU calls do nothing when the status already holds a failure, so it has to start out clear.
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = u_strToUpper(reinterpret_cast<UChar*>(upper.data()), static_cast<int32_t>(upper.size()),
                           reinterpret_cast<const UChar*>(wide.data()), static_cast<int32_t>(wide.size()), "", &status);
  // On failure the caller gets the input back unchanged, malformed bytes included.
  if (U_FAILURE(status)) return std::string(text);
  std::string out;
  out.reserve(static_cast<std::size_t>(n));
  // U16_NEXT advances i by one or two units and joins surrogate pairs.
  for (int32_t i = 0; i < n;) {
    UChar32 c;
    U16_NEXT(upper.data(), i, n, c);
    append_utf8(out, static_cast<char32_t>(c));
  }
  return out;
}

std::size_t decode_utf8(std::string_view text, std::size_t pos, char32_t& c) noexcept {
  c = 0xFFFD;
  if (pos >= text.size()) return 0;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data()) + pos;
  std::size_t avail = text.size() - pos;
  unsigned char b = s[0];
  if (b < 0x80) {
    c = b;
    return 1;
  }
  std::size_t len;
  char32_t value;
  // 0xC0 and 0xC1 could only start overlong forms, and bytes from 0xF5 up would exceed U+10FFFF.
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
    value = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3;
    value = b & 0x0F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
    value = b & 0x07;
  } else {
    return 0;
  }
  if (avail < len) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    if ((s[k] & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    value = (value << 6) | (s[k] & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF.
  if ((len == 3 && value < 0x800) || (len == 4 && (value < 0x10000 || value > 0x10FFFF)) ||
      (value >= 0xD800 && value <= 0xDFFF))
    return 0;
  // Written only after every check has passed, so c stays U+FFFD on each failing path.
  c = value;
  return len;
}

// Expects a Unicode scalar value, since no branch tests for surrogates or an upper limit.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace zarn::ql
