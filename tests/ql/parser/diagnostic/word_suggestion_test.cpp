/*
 * Checks the edit distance between two words, then the suggestion built on closeness, which
 * upper-cases the word and gives nothing when no candidate is near enough.
 */
#include "ql/parser/diagnostic/word_suggestion.h"

#include <gtest/gtest.h>

#include <array>
#include <string_view>

namespace zarn::ql::parser::diagnostic {
namespace {

TEST(DamerauLevenshtein, CountsUnitEditsWithFreeReorderingOfTransposedCharacters) {
  struct Case {
    std::u32string_view a, b;
    std::size_t distance;
  };
  // "CA" becomes "ABC" in two edits: swap to "AC", then insert B between the swapped characters. A
  // distance that forbids editing a swapped pair again would give 3.
  const Case cases[] = {
      {U"", U"", 0},           {U"MATCH", U"", 5},     {U"MATCH", U"MATCH", 0}, {U"MATCH", U"MTACH", 1},
      {U"MATCH", U"MACTH", 1}, {U"MATCH", U"MATC", 1}, {U"MATCH", U"MERGE", 4}, {U"CA", U"ABC", 2},  // unrestricted
      {U"ÄB", U"BÄ", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(damerau_levenshtein(c.a, c.b), c.distance) << std::u32string(c.a).size();
    // The distance must not depend on the order of its arguments.
    EXPECT_EQ(damerau_levenshtein(c.b, c.a), c.distance);
  }
}

TEST(SuggestSimilarWord, PicksTheClosestCandidateWithinTheLengthBounds) {
  constexpr std::array<std::string_view, 3> kClauses = {"MATCH", "MERGE", "RETURN"};
  EXPECT_EQ(suggest_similar_word("MACTH", kClauses), "MATCH");
  EXPECT_EQ(suggest_similar_word("mtach", kClauses), "MATCH");  // upper-cased first
  EXPECT_EQ(suggest_similar_word("retrun", kClauses), "RETURN");
  EXPECT_EQ(suggest_similar_word("X", kClauses), std::nullopt);    // length difference 4 > 2
  EXPECT_EQ(suggest_similar_word("FOO", kClauses), std::nullopt);  // nothing close
  EXPECT_EQ(suggest_similar_word("MATCH", std::span<const std::string_view>{}), std::nullopt);
  constexpr std::array<std::string_view, 1> kSharp = {"STRASSE"};
  EXPECT_EQ(suggest_similar_word("straße", kSharp), "STRASSE");  // ß upper-cases to SS
}

TEST(SuggestSimilarWord, AmongEquallyCloseCandidatesTheLaterWins) {
  constexpr std::array<std::string_view, 2> kTied = {"SET", "SKT"};
  // SRT is one substitution away from both words. Reversing the list below reverses the answer, so
  // position decides and not the alphabet.
  EXPECT_EQ(suggest_similar_word("SRT", kTied), "SKT");
  constexpr std::array<std::string_view, 2> kSwapped = {"SKT", "SET"};
  EXPECT_EQ(suggest_similar_word("SRT", kSwapped), "SET");
}

}  // namespace
}  // namespace zarn::ql::parser::diagnostic
