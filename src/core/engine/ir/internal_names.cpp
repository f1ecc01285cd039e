/*
 * Tells engine-made variables, columns and aliases from the user's by fixed prefixes, suffixes and
 * exact matches, and splits text into prefixed lines. The functions keep no state. The prefix and
 * suffix tests are case-sensitive, while the weekday field test goes through ascii_iequals.
 */
#include "core/engine/ir/internal_names.h"

#include <algorithm>

namespace zarn::engine::ir {

bool ascii_iequals(std::string_view a, std::string_view b) noexcept {
  // The sizes are compared first because std::equal walks `b` for as long as `a` lasts and would
  // read past the end of a shorter `b`.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
           return lower(x) == lower(y);
         });
}

bool keeps_var_name(std::string_view name) noexcept {
  return !name.empty() && (!name.starts_with("__") || name.starts_with("__merge_"));
}

bool kept_or_merge(std::string_view name, const std::vector<std::string>& kept) noexcept {
  return name.starts_with("__merge_") || std::find(kept.begin(), kept.end(), name) != kept.end();
}

bool is_not_row_number(std::string_view column) noexcept { return column != kRowNumberColumn; }

bool is_identity_column(std::string_view column) noexcept { return column.ends_with(kIdColumnSuffix); }

bool is_visible_alias(std::string_view alias) noexcept {
  return !alias.starts_with("__ob_") && !alias.starts_with("__agg_");
}

std::optional<std::string> identity_column_var(const std::string& name, bool skip,
                                               const std::vector<std::string>& columns) {
  if (skip) return std::nullopt;
  const std::string column = name + std::string(kIdColumnSuffix);
  if (std::find(columns.begin(), columns.end(), column) == columns.end()) return std::nullopt;
  return name;
}

bool is_not_weekday_field(std::string_view field) noexcept {
  return !ascii_iequals(field, "dayOfWeek");
}

std::vector<std::string> prefix_lines(std::string_view text, std::string_view prefix) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // Only a "\r" right before a "\n" belongs to the line break; on an unterminated last line it
    // stays as text.
    if (!last && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(std::string(prefix) + std::string(line));
    // After an unterminated line this is the size plus 1, which ends the loop; for "a\n" it is 2,
    // the size, so no empty line follows.
    start = end + 1;
  }
  return lines;
}

}  // namespace zarn::engine::ir
