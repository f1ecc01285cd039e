/*
 * Small text helpers that split a text into owned lines and trim a view without copying.
 */
#include "core/explain/explain_text_lines.h"

namespace zarn::explain {

std::vector<std::string> split_text_lines(std::string_view text) {
  std::vector<std::string> lines;
  while (true) {
    const auto end = text.find('\n');
    // Without a line feed, end is npos and the line is all that remains.
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
    if (end == std::string_view::npos) return lines;
    // Text ending in a line feed leaves an empty rest, so "a\n" gives "a" and "".
    text.remove_prefix(end + 1);
  }
}

std::string_view trim_blanks(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\n\v\f\r";
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

}  // namespace zarn::explain
