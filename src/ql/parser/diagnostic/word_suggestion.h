#pragma once
// "Did you mean": the keyword a misspelt word is closest to.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zarn::ql::parser::diagnostic {

// Edit distance in code points with unit-cost insertion, deletion,
// substitution and transposition of adjacent characters, where transposed
// characters may be edited again (the unrestricted variant).
std::size_t damerau_levenshtein(std::u32string_view a, std::u32string_view b);

// The candidate (upper-case words) closest to word after full Unicode
// upper-casing, by 1 - distance / longer length, above a threshold that
// grows with the length and within a length difference: longer length below
// 4: 0.4 and 1; up to 6: 0.5 and 2; up to 9: 0.6 and 3; else 0.7 and 4.
// Among equally close candidates the last in the list wins. None when no
// candidate is close enough.
std::optional<std::string> suggest_similar_word(std::string_view word, std::span<const std::string_view> candidates);

}  // namespace zarn::ql::parser::diagnostic
