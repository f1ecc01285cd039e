/*
 * Finds the upper-case candidate that a misspelt word most resembles. The word is upper-cased and
 * both sides are decoded to code points, so lengths and distances don't depend on how many bytes a
 * character takes. Each edit distance is turned into a score between 0 and 1, and the longer
 * length picks the bounds that score must pass before it competes with the best so far.
 */
#include "ql/parser/diagnostic/word_suggestion.h"

#include <algorithm>
#include <map>
#include <vector>

#include "ql/lexer/unicode_classes.h"

namespace zarn::ql::parser::diagnostic {
namespace {

std::u32string code_points_of_word(std::string_view text) {
  std::u32string out;
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t c = 0;
    const std::size_t length = decode_utf8(text, i, c);
    out.push_back(c);
    // A zero length still steps one byte; otherwise the loop would never end.
    i += length == 0 ? 1 : length;
  }
  return out;
}

struct SuggestionBounds {
  std::size_t length_difference;
  double threshold;
};

SuggestionBounds bounds_for_length(std::size_t longer) {
  if (longer < 4) return {1, 0.4};
  if (longer <= 6) return {2, 0.5};
  if (longer <= 9) return {3, 0.6};
  return {4, 0.7};
}

}  // namespace

std::size_t damerau_levenshtein(std::u32string_view a, std::u32string_view b) {
  // Lowrance-Wagner: d has a border row and column of "infinity".
  const std::size_t n = a.size();
  const std::size_t m = b.size();
  // No real distance exceeds max(n, m), so a transposition that starts from the border can't win
  // the minimum.
  const std::size_t infinity = n + m;
  std::vector<std::vector<std::size_t>> d(n + 2, std::vector<std::size_t>(m + 2, 0));
  d[0][0] = infinity;
  for (std::size_t i = 0; i <= n; ++i) {
    d[i + 1][0] = infinity;
    d[i + 1][1] = i;
  }
  for (std::size_t j = 0; j <= m; ++j) {
    d[0][j + 1] = infinity;
    d[1][j + 1] = j;
  }
  std::map<char32_t, std::size_t> last_row;  // last row where each character of a occurred
  for (std::size_t i = 1; i <= n; ++i) {
    std::size_t last_match_column = 0;
    for (std::size_t j = 1; j <= m; ++j) {
      const auto found = last_row.find(b[j - 1]);
      const std::size_t k = found == last_row.end() ? 0 : found->second;
      const std::size_t l = last_match_column;
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      // Updated after l was read, so l < j and j - l - 1 can't wrap.
      if (cost == 0) last_match_column = j;
      // Cell (i + 1, j + 1) covers the first i and j characters. For CA against ABC the last cell
      // has k = 1 and l = 1: swap, then insert B, 0 + 0 + 1 + 1 = 2.
      d[i + 1][j + 1] =
          std::min({d[i][j] + cost, d[i + 1][j] + 1, d[i][j + 1] + 1, d[k][l] + (i - k - 1) + 1 + (j - l - 1)});
    }
    // Set only after the row is done, which keeps k < i above.
    last_row[a[i - 1]] = i;
  }
  return d[n + 1][m + 1];
}

std::optional<std::string> suggest_similar_word(std::string_view word, std::span<const std::string_view> candidates) {
  const std::u32string upper = code_points_of_word(full_upper_case(word));
  double best_score = -1.0;
  std::optional<std::string_view> best;
  for (const std::string_view candidate : candidates) {
    const std::u32string c = code_points_of_word(candidate);
    const std::size_t longer = std::max(c.size(), upper.size());
    const SuggestionBounds bounds = bounds_for_length(longer);
    const double score =
        longer == 0 ? 1.0 : 1.0 - static_cast<double>(damerau_levenshtein(c, upper)) / static_cast<double>(longer);
    const std::size_t difference = c.size() > upper.size() ? c.size() - upper.size() : upper.size() - c.size();
    // The threshold itself is rejected: two edits in four characters score exactly 0.5 and fail,
    // while MTCH against MATCH scores 0.8 and passes.
    if (score <= bounds.threshold || difference > bounds.length_difference) continue;
    if (score >= best_score) {  // an equal score: the later candidate wins
      best_score = score;
      best = candidate;
    }
  }
  if (!best) return std::nullopt;
  return std::string(*best);
}

}  // namespace zarn::ql::parser::diagnostic
