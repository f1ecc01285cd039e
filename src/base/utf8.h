#pragma once
// UTF-8 validation: the one check every text from a host, a file or a blob
// goes through.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zarn {

struct Utf8Error {
  std::size_t valid_up_to;           // bytes before the first bad sequence
  std::optional<std::size_t> error_len;  // bad sequence length; none when the input ends mid-sequence

  // "invalid utf-8 sequence of 1 bytes from index 3" or
  // "incomplete utf-8 byte sequence from index 3".
  std::string message() const;
};

// None when text is well-formed UTF-8 (no surrogates, no overlong forms,
// nothing above U+10FFFF).
std::optional<Utf8Error> check_utf8(std::string_view text) noexcept;

// A byte that continues a multi-byte UTF-8 character.
inline bool is_utf8_continuation(unsigned char c) noexcept { return (c & 0xC0) == 0x80; }

inline bool is_utf8(std::string_view text) noexcept { return !check_utf8(text).has_value(); }

// text with every ill-formed sequence (the longest valid prefix of one, or a
// lone bad byte) replaced by U+FFFD: for messages that may quote foreign bytes.
std::string to_valid_utf8(std::string_view text);

// text itself when it has at most max_bytes bytes; else as much of its start
// as fits with "…" after it, cut before a continuation byte so that no
// character is split. For messages that quote texts of any length.
std::string shortened_text(std::string_view text, std::size_t max_bytes);

}  // namespace zarn
