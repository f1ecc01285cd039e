/*
 * Counts, trims, reverses and slices UTF-8 text by walking byte offsets with ICU's U8 macros, one
 * code point at a time, without converting to UTF-16. Each walk takes its limit from a 32-bit
 * length, and its offsets land on code point boundaries, so a cut never splits a character.
 * Trimming and slicing return views into the caller's bytes, which must outlive the result; only
 * reversal builds a new string.
 */
#include "types/sql_functions/text_ops.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace zarn::types::sql_functions {

namespace {

const std::uint8_t* utf8_bytes_of(std::string_view text) {
  return reinterpret_cast<const std::uint8_t*>(text.data());
}

// ICU indexes text with 32-bit offsets; longer texts cannot reach SQLite
// (its limit is below 2^31 bytes), so the cast only guards the contract.
std::int32_t length_of(std::string_view text) {
  return static_cast<std::int32_t>(
      std::min<std::size_t>(text.size(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

std::size_t code_point_count(std::string_view utf8) noexcept {
  const std::uint8_t* s = utf8_bytes_of(utf8);
  const std::int32_t length = length_of(utf8);
  std::size_t count = 0;
  for (std::int32_t i = 0; i < length; ++count) U8_FWD_1(s, i, length);
  return count;
}

// The begin offset moves only after a code point proves to be white space, so it stops in front of
// the first one to keep. Text of nothing but white space ends as an empty view.
std::string_view trim_white_space_start(std::string_view utf8) noexcept {
  const std::uint8_t* s = utf8_bytes_of(utf8);
  const std::int32_t length = length_of(utf8);
  std::int32_t begin = 0;
  while (begin < length) {
    std::int32_t next = begin;
    UChar32 c;
    U8_NEXT(s, next, length, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    begin = next;
  }
  return utf8.substr(static_cast<std::size_t>(begin));
}

std::string_view trim_white_space_end(std::string_view utf8) noexcept {
  const std::uint8_t* s = utf8_bytes_of(utf8);
  std::int32_t end = length_of(utf8);
  while (end > 0) {
    std::int32_t previous = end;
    UChar32 c;
    U8_PREV(s, 0, previous, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = previous;
  }
  return utf8.substr(0, static_cast<std::size_t>(end));
}

std::string_view trim_white_space(std::string_view utf8) noexcept {
  return trim_white_space_end(trim_white_space_start(utf8));
}

// Copies whole code points from the back, keeping the bytes inside each in order: "aé" gives "éa".
// A combining mark therefore lands before its base letter.
std::string reverse_code_points(std::string_view utf8) {
  const std::uint8_t* s = utf8_bytes_of(utf8);
  std::int32_t end = length_of(utf8);
  std::string out;
  out.reserve(static_cast<std::size_t>(end));
  while (end > 0) {
    std::int32_t start = end;
    U8_BACK_1(s, 0, start);
    out.append(utf8.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
    end = start;
  }
  return out;
}

std::string_view code_point_substring(std::string_view utf8, std::size_t start,
                                      std::size_t length) noexcept {
  const std::uint8_t* s = utf8_bytes_of(utf8);
  const std::int32_t size = length_of(utf8);
  std::int32_t begin = 0;
  for (std::size_t skipped = 0; skipped < start && begin < size; ++skipped) U8_FWD_1(s, begin, size);
  std::int32_t end = begin;
  // With npos as length the count never runs out, so the end of the text stops the loop.
  for (std::size_t taken = 0; taken < length && end < size; ++taken) U8_FWD_1(s, end, size);
  return utf8.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

}  // namespace zarn::types::sql_functions
