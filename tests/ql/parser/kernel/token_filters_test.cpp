/*
 * Checks the small token tests that grammar rules are built from: word matchers, keyword and
 * punctuation selectors, and their rejecting counterparts. Selectors look at one token and are
 * called on it directly. Word matchers and match_value work on a cursor: a match moves it on by
 * one token, a mismatch leaves it in place and records an error in the slot.
 */
#include "ql/parser/kernel/token_filters.h"

#include <gtest/gtest.h>

#include "kernel_test_support.h"

namespace zarn::ql::parser {
namespace {

using testing::Fixture;
using testing::tokens_of;

TEST(KernelWordMatchers, CaseInsensitiveAndLocatedOnMismatch) {
  for (const char* text : {"explain", "Explain", "EXPLAIN"}) {
    Fixture f(text);
    EXPECT_EQ(word_explain(f.in), text);
    EXPECT_EQ(f.in.pos(), 1u);
  }
  // EXPLAINS begins with the wanted word but is longer, so a prefix must not match.
  Fixture f("x EXPLAINS");
  f.in.set_pos(1);
  EXPECT_FALSE(word_explain(f.in));
  EXPECT_EQ(f.in.pos(), 1u);
  EXPECT_EQ(f.slot(), "Pseudo(IdentAsKeyword(\"EXPLAIN\"),1..2)@1");
  Fixture k("MATCH");  // a keyword is no extension word
  EXPECT_FALSE(word_shape(k.in));
  EXPECT_EQ(k.slot(), "EF(SomethingElse,tok,0..1)@0");
  // The sharp s matches two letters, so the comparison cannot go character by character.
  EXPECT_TRUE(word_matches("stra\u00dfe", "STRASSE"));
}

TEST(KernelSelectors, KeywordsPunctuationAndRejects) {
  const auto t = tokens_of("DISTINCT(x) DISTINCT x UNION ALL UNION( ASC skip ,");
  // DISTINCT ( x ) DISTINCT x UNION ALL UNION ( ASC skip ,
  // 0        1 2 3 4        5 6     7   8     9 10  11   12
  EXPECT_FALSE(is_keyword_distinct(t[0]));
  // Token 0 touches its parenthesis while token 4 has a space behind it; this variant accepts the
  // keyword without the space.
  EXPECT_TRUE(is_keyword_distinct_b(t[0]));
  EXPECT_TRUE(is_keyword_distinct(t[4]));
  // The flagged selector draws the same line: a space follows the UNION at 6, a parenthesis the
  // one at 8.
  EXPECT_EQ(select_keyword_union_flagged(t[6]), KeywordId::Union);
  EXPECT_EQ(select_keyword_union_flagged(t[8]), std::nullopt);
  EXPECT_EQ(select_keyword_union(t[8]), KeywordId::Union);
  EXPECT_EQ(select_keyword_limit_order_skip(t[11]), KeywordId::Skip);
  EXPECT_EQ(classify_sort_direction(t[10]), 0);
  EXPECT_EQ(classify_sort_direction(t[11]), 2);
  // Zero is a real answer, here for ALL. Test the result for a value, not for being nonzero.
  EXPECT_EQ(quantifier_kind_of_token(t[7]), 0);
  EXPECT_EQ(quantifier_kind_of_token(t[5]), std::nullopt);
  EXPECT_TRUE(select_punct_comma(t[12]));
  EXPECT_FALSE(reject_punct_comma(t[12]));
  EXPECT_TRUE(reject_punct_comma(t[11]));
  EXPECT_FALSE(reject_keyword_limit_order_skip(t[11]));
  EXPECT_FALSE(reject_clause_keyword(tokens_of("optional")[0]));
  EXPECT_TRUE(reject_clause_keyword(t[5]));
  EXPECT_EQ(parameter_name_text(tokens_of("12")[0]), "12");
  EXPECT_EQ(parameter_name_text(tokens_of("0o7")[0]), std::nullopt);
  EXPECT_EQ(map_token_string(t[0]), std::nullopt);

  // An en dash and a minus sign both lex as punctuation but remain different characters to
  // punct_equals.
  const auto dashes = tokens_of("\u2013 \u2212");
  ASSERT_EQ(dashes.size(), 2u);
  EXPECT_TRUE(punct_equals(dashes[0], dashes[0].punct()));
  EXPECT_FALSE(punct_equals(dashes[1], dashes[0].punct()));

  const auto groups = tokens_of("( [ ] )");
  EXPECT_EQ(select_punct_group_id(groups[0]), 2u);  // pairs count in closing order
  EXPECT_EQ(select_punct_group_id_of(groups[1], PunctKind::LBracket), 1u);
  // Zero means no match, be it the wrong kind of bracket or, as below, a closing one.
  EXPECT_EQ(select_punct_group_id_of(groups[1], PunctKind::LParen), 0u);
  EXPECT_EQ(select_punct_group_id(groups[2]), 0u);
}

TEST(KernelSelectors, MatchValueConsumesOnlyOnAValue) {
  Fixture f("ORDER BY");
  EXPECT_EQ(match_value(f.in, select_keyword_limit_order_skip), KeywordId::Order);
  // The cursor stands on BY now and stays there, so the reject filter below can still consume it.
  EXPECT_EQ(match_value(f.in, select_keyword_limit_order_skip), std::nullopt);
  EXPECT_EQ(f.in.pos(), 1u);
  EXPECT_EQ(f.slot(), "EF(SomethingElse,tok,1..2)@1");
  EXPECT_TRUE(match_token(f.in, reject_punct_comma));
  EXPECT_EQ(f.in.pos(), 2u);
}

}  // namespace
}  // namespace zarn::ql::parser
