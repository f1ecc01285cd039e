// Random texts must never crash the lexer or the token pass, and whatever
// they produce must be self-consistent.

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>

#include "ql/lexer/lexer.h"
#include "ql/lexer/token_pass.h"

namespace zarn::ql {
namespace {

// Returns void because the ASSERT macros need it. A failed one leaves just this function, so
// callers have to test HasFatalFailure afterwards.
void check_consistent(const std::string& text) {
  std::optional<LexOutput> lexed = run_lexer(text);
  // Text that is not UTF-8 has no tokens to check, but still goes to tokenize below.
  if (lexed) {
    std::size_t at = 0;
    for (const LexToken& t : lexed->tokens) {
      ASSERT_EQ(t.span.start, at);
      ASSERT_GT(t.span.end, t.span.start);
      at = t.span.end;
    }
    ASSERT_EQ(at, text.size());
  }
  TokenPassOutput out = tokenize(text);
  // With any other status the token list must be empty.
  if (out.status != TokenPassStatus::TokensReady) {
    EXPECT_TRUE(out.tokens.empty());
    return;
  }
  ASSERT_EQ(out.tokens.size(), out.spans.size());
  for (std::size_t i = 0; i < out.tokens.size(); ++i) {
    const SourceSpan& s = out.spans[i];
    ASSERT_LT(s.start, s.end);
    ASSERT_LE(s.end, text.size());
    const Token& t = out.tokens[i];
    if (t.kind() == TokenKind::Punctuation && t.group_role() != GroupRole::Ungrouped) {
      // Ids of grouped delimiters start at 1.
      ASSERT_GT(t.group_id(), 0u);
    }
  }
}

TEST(RandomInput, FragmentSoupNeverCrashes) {
  const std::array<std::string_view, 48> fragments = {
      "(",      ")",      "[",      "]",      "{",      "}",          "'",      "\"",     "`", "``", "\\",     "\\u",
      "\\U",    "/*",     "*/",     "//",     "/",      "*",          "\r",     "\n",     " ", "\t", "..",     ".",
      "0",      "7",      "0x",     "0o",     "e",      "E",          "-",      "+",      "F", "a",  "MATCH",  ";",
      "\u0131", "\u00DF", "\u4E2D", "\u2212", "\u27E8", "\U0001F600", "\uFEFF", "\u0301", "$", "#",  "\u00A0", "9"};
  // The fixed seed makes a failure repeatable with the same standard library; the distributions
  // may differ between libraries.
  std::mt19937 rng(20261213);
  std::uniform_int_distribution<std::size_t> pick(0, fragments.size() - 1);
  std::uniform_int_distribution<int> length(0, 24);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    for (int n = length(rng); n > 0; --n) text += fragments[pick(rng)];
    check_consistent(text);
    if (HasFatalFailure()) FAIL() << "input: " << text;
  }
}

TEST(RandomInput, RandomBytesNeverCrash) {
  std::mt19937 rng(7);
  // Drawn as int, since the standard distribution does not support char types, and narrowed when
  // appended.
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> length(0, 16);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    for (int n = length(rng); n > 0; --n) text += static_cast<char>(byte(rng));
    check_consistent(text);
    if (HasFatalFailure()) FAIL() << "round " << round;
  }
}

}  // namespace
}  // namespace zarn::ql
