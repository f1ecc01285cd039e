/*
 * Checks text for well-formed UTF-8, repairs it and shortens it. The repair runs the checker
 * repeatedly on what remains, relying on the reported position and length to know what to copy and
 * what to skip.
 */
#include "base/utf8.h"

#include <cstdint>

namespace zarn {

std::string Utf8Error::message() const {
  if (error_len)
    return "invalid utf-8 sequence of " + std::to_string(*error_len) + " bytes from index " +
           std::to_string(valid_up_to);
  return "incomplete utf-8 byte sequence from index " + std::to_string(valid_up_to);
}

std::optional<Utf8Error> check_utf8(std::string_view text) noexcept {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const std::uint8_t b = s[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t width;
    // Narrowed below for four lead bytes: E0 and F0 would otherwise admit overlong forms, ED
    // surrogates, and F4 values above U+10FFFF.
    std::uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
      width = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      width = 3;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      width = 4;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      return Utf8Error{i, 1};
    }
    // Count how many bytes of the sequence are valid before deciding.
    std::size_t good = 1;
    for (std::size_t k = 1; k < width; ++k) {
      // Text that ends mid-sequence has no error length: E2 82 at the end gives none, while E2 82
      // 41 gives 2.
      if (i + k >= n) return Utf8Error{i, std::nullopt};
      const std::uint8_t c = s[i + k];
      const bool ok = k == 1 ? (c >= lo && c <= hi) : (c >= 0x80 && c <= 0xBF);
      if (!ok) return Utf8Error{i, good};
      ++good;
    }
    i += width;
  }
  return std::nullopt;
}

std::string to_valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const auto bad = check_utf8(text);
    if (!bad) {
      out += text;
      break;
    }
    out += text.substr(0, bad->valid_up_to);
    out += "\xEF\xBF\xBD";
    // An incomplete sequence runs to the end of the text.
    const std::size_t skip = bad->error_len ? *bad->error_len : text.size() - bad->valid_up_to;
    // At least one byte goes each round, so the loop ends. For 61 E2 82 62, one replacement stands
    // for E2 82 and checking resumes at 62.
    text.remove_prefix(bad->valid_up_to + skip);
  }
  return out;
}

std::string shortened_text(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  static constexpr std::string_view kEllipsis = "\xE2\x80\xA6";
  // With max_bytes 10, keep starts at 7, leaving three bytes for the ellipsis. text[keep] is the
  // first byte dropped; while it is a continuation byte the cut would split a character, so it
  // moves back.
  std::size_t keep = max_bytes > kEllipsis.size() ? max_bytes - kEllipsis.size() : 0;
  while (keep > 0 && is_utf8_continuation(static_cast<unsigned char>(text[keep]))) --keep;
  std::string out(text.substr(0, keep));
  out += kEllipsis;
  return out;
}

}  // namespace zarn
