/*
 * Tests the small value types that tokens are made of, apart from the lexer itself. Token and
 * TokenText are copied, assigned and moved and must keep their contents. The keyword table is
 * checked in both directions, from id to text and back, and punctuation and pseudo tokens by the
 * names they print. The tests share no state.
 */
#include "ql/lexer/token.h"

#include <gtest/gtest.h>

#include <string>

#include "ql/lexer/keywords.h"
#include "ql/lexer/pseudo_token.h"

namespace zarn::ql {
namespace {

TEST(Token, CopiesAreDeepAndKeepEveryField) {
  // Longer than the 15 and 16 byte lengths tried for TokenText below, so the name exercises long
  // texts as well.
  const std::string long_name(40, 'n');
  std::vector<Token> originals;
  originals.push_back(Token::identifier(long_name, true, true, false));
  originals.push_back(Token::keyword(KeywordId::Match, "mAtCh", false, true));
  originals.push_back(Token::punctuation({PunctKind::ArrowLine, 0x2212}, true, true, GroupRole::Open, 7));
  originals.push_back(Token::literal(TokenText("a string longer than fifteen bytes"), false, false));
  originals.push_back(Token::literal(IntegerLiteral{42, IntegerRadix::Octal}, true, false));
  originals.push_back(Token());
  for (const Token& original : originals) {
    Token copy = original;
    EXPECT_EQ(copy, original);
    Token assigned;
    assigned = copy;
    // Moves out of copy after assigned was made from it, so the check of assigned fails if the two
    // shared their storage.
    Token moved = std::move(copy);
    EXPECT_EQ(moved, original);
    EXPECT_EQ(assigned, original);
  }
  // Read after the loop has destroyed all the copies, which must leave the original's text intact.
  EXPECT_EQ(originals[0].text(), long_name);
  EXPECT_TRUE(originals[0].quoted());
  EXPECT_EQ(originals[1].keyword(), KeywordId::Match);
  EXPECT_EQ(originals[1].source_text(), "mAtCh");
  EXPECT_EQ(originals[2].group_id(), 7u);
  EXPECT_TRUE(originals[5].is_none());
  // The kind of a default token has a fixed numeric value, apart from the is_none check.
  EXPECT_EQ(static_cast<int>(originals[5].kind()), 255);
}

TEST(TokenText, InlineAndHeapTexts) {
  // Empty, very short, both sides of the step from 15 to 16 bytes, and long.
  for (std::size_t n : {0u, 1u, 15u, 16u, 1000u}) {
    std::string s(n, 'x');
    TokenText t(s);
    TokenText copy = t;
    TokenText moved = std::move(t);
    EXPECT_EQ(copy.view(), s);
    EXPECT_EQ(moved.view(), s);
    EXPECT_TRUE(t.empty());  // NOLINT(bugprone-use-after-move): moved-from is empty
    copy = moved;
    EXPECT_EQ(copy.view(), s);
  }
}

TEST(Keywords, TableOrderAndLookup) {
  // Ids are positions in the table. Adding a keyword in the middle shifts the later ids and breaks
  // these numbers, as well as the K128 and similar ids expected by the token pass tests.
  EXPECT_EQ(keyword_text(KeywordId::Access), "ACCESS");
  EXPECT_EQ(keyword_text(static_cast<KeywordId>(7)), "ALLSHORTESTPATHS");
  EXPECT_EQ(keyword_text(static_cast<KeywordId>(128)), "MATCH");
  EXPECT_EQ(keyword_text(static_cast<KeywordId>(260)), "ZONED");
  EXPECT_EQ(static_cast<int>(KeywordId::Copy), 40);
  EXPECT_EQ(static_cast<int>(KeywordId::Drop), 64);
  EXPECT_EQ(static_cast<int>(KeywordId::Return), 188);
  for (std::size_t i = 0; i < kKeywordCount; ++i) {
    auto id = static_cast<KeywordId>(i);
    // Going from id to text and back must give the same id, which also fails if two entries have
    // the same text.
    EXPECT_EQ(keyword_id_of(keyword_text(id)), id) << keyword_text(id);
  }
  EXPECT_EQ(keyword_id_of("\u0131s"), KeywordId::Is);       // dotless i upper-cases to I
  EXPECT_EQ(keyword_id_of("cro\u017Fs"), std::nullopt);     // long s: "CROSS" is no keyword
  EXPECT_EQ(keyword_id_of("a\u017F"), KeywordId::As);       // long s upper-cases to S
  EXPECT_EQ(keyword_id_of("\uFB01eld"), std::nullopt);      // ligature fi: "FIELD" is no keyword
  EXPECT_EQ(keyword_id_of("\uFB02oat"), KeywordId::Float);  // ligature fl expands to FL
  EXPECT_EQ(keyword_id_of("matches"), std::nullopt);
  EXPECT_EQ(keyword_id_of("shape"), std::nullopt);
  EXPECT_EQ(keyword_id_of(""), std::nullopt);
  // An accented letter upper-cases to an accented one, so it does not match the plain A.
  EXPECT_EQ(keyword_id_of("m\u00E0tch"), std::nullopt);
}

TEST(Punct, NamesAndEquality) {
  EXPECT_EQ(punct_name({PunctKind::Comma, 0}), "Comma");
  EXPECT_EQ(punct_name({PunctKind::ArrowHeadLeft, 0x27E8}), "ArrowHeadLeft('\u27E8')");
  EXPECT_EQ(punct_text(PunctKind::LessThanGreaterThan), "<>");
  EXPECT_EQ((Punct{PunctKind::ArrowLine, 0x2212}), (Punct{PunctKind::ArrowLine, 0x2212}));
  // The same kind with another character is not equal.
  EXPECT_NE((Punct{PunctKind::ArrowLine, 0x2212}), (Punct{PunctKind::ArrowLine, 0x2013}));
}

TEST(PseudoToken, DisplayNames) {
  EXPECT_EQ(pseudo_token_name(PseudoToken::of_punct({PunctKind::Comma, 0})), "Punct(Comma)");
  // The group's id is part of the name, so ends of different groups print differently.
  EXPECT_EQ(pseudo_token_name(PseudoToken::group_end({PunctKind::RParen, 0}, 3)), "GroupEndDelimiter(RParen, 3)");
  EXPECT_EQ(pseudo_token_name(PseudoToken::ident_as_keyword("SHAPE")), "IdentAsKeyword(\"SHAPE\")");
  EXPECT_EQ(pseudo_token_name(PseudoToken::plain(PseudoTokenKind::PragmaValue)), "PragmaValue");
}

}  // namespace
}  // namespace zarn::ql
