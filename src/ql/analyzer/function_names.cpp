/*
 * Answers questions about a function from its written name alone, by comparing it with fixed
 * names, letter case aside. The public queries all end in same_ascii_ignoring_case, and nothing is
 * stored between calls.
 */
#include "ql/analyzer/function_names.h"

#include <algorithm>
#include <array>

namespace zarn::ql {
namespace {

bool same_ascii_ignoring_case(std::string_view a, std::string_view b) noexcept {
  // Folds only A to Z and ignores the locale, so bytes outside ASCII must be equal as they stand.
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  // The four-iterator form of std::equal also compares lengths, so a prefix does not match: "coun"
  // is not "count".
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [&](char x, char y) { return lower(x) == lower(y); });
}

template <std::size_t N>
bool is_one_of(std::string_view name, const std::array<std::string_view, N>& names) noexcept {
  return std::any_of(names.begin(), names.end(),
                     [&](std::string_view candidate) { return same_ascii_ignoring_case(candidate, name); });
}

}  // namespace

bool names_function(std::string_view written, std::string_view function) noexcept {
  return same_ascii_ignoring_case(written, function);
}

bool is_aggregate_function(std::string_view name) noexcept {
  static constexpr std::array<std::string_view, 8> kAggregates = {
      "count", "sum", "avg", "min", "max", "collect", "percentileDisc", "percentileCont"};
  return is_one_of(name, kAggregates);
}

bool reads_entity_state(std::string_view name) noexcept {
  static constexpr std::array<std::string_view, 3> kStateReaders = {"labels", "keys", "properties"};
  return is_one_of(name, kStateReaders);
}

}  // namespace zarn::ql
