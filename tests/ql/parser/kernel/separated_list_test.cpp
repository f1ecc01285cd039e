/*
 * Checks how a token range is cut into list elements and how separators out of place are reported:
 * ahead of the first element, doubled between two, or behind the last. Texts are lexed first, and
 * the spans count tokens, not characters. The second test uses a spec with another separator and
 * one allowed at the end.
 */
#include "ql/parser/kernel/separated_list.h"

#include <gtest/gtest.h>

#include <vector>

#include "ql/lexer/token_pass.h"

namespace zarn::ql::parser {
namespace {

// A lexing failure is recorded together with the text, but the caller still gets whatever tokens
// there are.
std::vector<Token> separated_list_tokens(std::string_view text) {
  TokenPassOutput lexed = tokenize(text);
  EXPECT_EQ(lexed.status, TokenPassStatus::TokensReady) << text;
  return std::move(lexed.tokens);
}

TEST(SeparatedListLayout, FindsElementsAndSeparatorsOutOfPlace) {
  struct Case {
    std::string_view text;
    std::vector<ErrorSpan> elements;
    std::optional<ErrorSpan> leading;
    std::vector<ErrorSpan> repeated;
    std::optional<ErrorSpan> trailing;
  };
  // In the fifth row a is token 2 and b token 6. The comma at 3 separates them properly, so the
  // repeated span is 4..6, while the runs 0..2 and 7..9 are reported whole.
  const Case cases[] = {
      {"a, b, c", {{0, 1}, {2, 3}, {4, 5}}, std::nullopt, {}, std::nullopt},
      {", a", {{1, 2}}, ErrorSpan{0, 1}, {}, std::nullopt},
      {"a,, b", {{0, 1}, {3, 4}}, std::nullopt, {{2, 3}}, std::nullopt},
      {"a, b,", {{0, 1}, {2, 3}}, std::nullopt, {}, ErrorSpan{3, 4}},
      {",, a,,, b,,", {{2, 3}, {6, 7}}, ErrorSpan{0, 2}, {{4, 6}}, ErrorSpan{7, 9}},
      {"f(a, b), [c, d]", {{0, 6}, {7, 12}}, std::nullopt, {}, std::nullopt},  // groups do not cut
      {",", {}, ErrorSpan{0, 1}, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::vector<Token> tokens = separated_list_tokens(c.text);
    const SeparatedListLayout layout = separated_list_layout(tokens, ErrorSpan{0, tokens.size()}, {});
    EXPECT_EQ(layout.elements, c.elements) << c.text;
    EXPECT_EQ(layout.leading, c.leading) << c.text;
    EXPECT_EQ(layout.repeated, c.repeated) << c.text;
    EXPECT_EQ(layout.trailing, c.trailing) << c.text;
  }
}

TEST(SeparatedListLayout, OneTrailingSeparatorMayBeAllowed) {
  const std::vector<Token> tokens = separated_list_tokens("RETURN 1;;;");
  const SeparatedListSpec statements{.separator = PunctKind::SemiColon, .trailing_allowed = true};
  const SeparatedListLayout layout = separated_list_layout(tokens, ErrorSpan{0, tokens.size()}, statements);
  // RETURN 1 takes tokens 0 and 1, the semicolons 2 to 4. The one at 2 is allowed, so the span
  // starts at 3.
  EXPECT_EQ(layout.trailing, (ErrorSpan{3, 5}));
  // This range stops after the first semicolon, so nothing is left to report.
  const SeparatedListLayout one = separated_list_layout(tokens, ErrorSpan{0, 3}, statements);
  EXPECT_EQ(one.trailing, std::nullopt);
  EXPECT_EQ(one.elements, (std::vector<ErrorSpan>{{0, 2}}));
}

}  // namespace
}  // namespace zarn::ql::parser
