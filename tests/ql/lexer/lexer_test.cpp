/*
 * Runs short texts through run_lexer and checks the tokens that come back. The tables pair an
 * input with the string describe builds from its tokens, and the single parameterized test
 * TokensInOrder compares the two, so a new case needs only an input and the string describe would
 * print. The remaining tests look at spans, kinds and characters directly, for rules that the
 * compact string does not show. Text that is not UTF-8 gives no output at all, which is why the
 * tests assert has_value before they read tokens.
 */
#include "ql/lexer/lexer.h"

#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

#include "ql/lexer/unicode_classes.h"

namespace zarn::ql {
namespace {

// Compact form of a lexer token list: "Dec(1) .. Dec(5)".
std::string describe(const LexOutput& out) {
  std::string s;
  for (const LexToken& t : out.tokens) {
    if (!s.empty()) s += ' ';
    const std::string_view text = out.text_of(t);
    // Goes where the closing bracket would, so a token that runs to the end of the text without
    // its end delimiter prints differently: "`abc" gives Q([abc],open).
    const char* open = t.unterminated() ? ",open)" : ")";
    switch (t.kind) {
      case LexKind::Ident:
        if (!t.backquoted()) {
          s += fmt::format("Id({})", text);
          break;
        }
        // Quoted names are printed piece by piece, since a doubled backquote is a piece of its
        // own: `a``b` becomes Q([a]<`>[b]).
        s += "Q(";
        for (const LexPiece& p : out.pieces_of(t))
          s += p.kind == LexPieceKind::Backquote ? std::string("<`>") : fmt::format("[{}]", out.piece_text(p));
        s += open;
        break;
      case LexKind::DotDot: s += ".."; break;
      case LexKind::Punct: s += punct_name(t.punct()); break;
      case LexKind::Literal:
        switch (t.literal) {
          case LexLiteralKind::RealExponent: {
            // Four fields: integer digits, fraction digits, sign, exponent digits. A "-" in the
            // second field means there was no fraction, so 1E-07 prints Exp(1|-|-|07), while .5e1
            // has an empty first field and prints Exp(|5|+|1). Digits stay as written, leading
            // zeros included.
            RealParts r = out.real_parts(t);
            s += fmt::format("Exp({}|{}|{}|{})", r.integer_part, r.has_fraction ? r.fraction_part : "-",
                             r.negative_exponent ? "-" : "+", r.exponent);
            break;
          }
          case LexLiteralKind::RealRegular: {
            RealParts r = out.real_parts(t);
            s += fmt::format("Real({}|{})", r.integer_part, r.fraction_part);
            break;
          }
          // For the prefixed forms the token's text leaves out the prefix: 0x1F prints Hex(1F).
          case LexLiteralKind::HexInteger: s += fmt::format("Hex({})", text); break;
          case LexLiteralKind::OctalInteger: s += fmt::format("Oct({})", text); break;
          case LexLiteralKind::DecimalInteger: s += fmt::format("Dec({})", text); break;
          case LexLiteralKind::String: {
            s += t.double_quoted() ? "DStr(" : "Str(";
            for (const LexPiece& p : out.pieces_of(t)) {
              std::string_view piece = out.piece_text(p);
              switch (p.kind) {
                case LexPieceKind::Run: s += fmt::format("[{}]", piece); break;
                case LexPieceKind::SimpleEscape: s += fmt::format("\\{}", piece); break;
                case LexPieceKind::UnicodeEscape4: s += fmt::format("\\u4:{}", piece); break;
                case LexPieceKind::UnicodeEscape8: s += fmt::format("\\u8:{}", piece); break;
                // Backquote pieces belong to quoted names. In a string this prints a mark that no
                // expected text contains, so the case fails.
                case LexPieceKind::Backquote: s += "?"; break;
              }
            }
            s += open;
            // The span takes in the quotes and the text does not: 'it' has 2 bytes of text in a
            // span of 4, and the open 'abc has 3 in a span of 4.
            EXPECT_EQ(text.size() + (t.unterminated() ? 1 : 2), t.span.end - t.span.start);
            break;
          }
        }
        break;
      case LexKind::Comment: s += fmt::format("{}({}{}", t.block() ? "Block" : "Line", text, open); break;
      // One mark stands for a whole run of whitespace, whatever characters it mixes.
      case LexKind::Whitespace: s += "_"; break;
      case LexKind::Unsupported: s += fmt::format("U+{:04X}", static_cast<std::uint32_t>(t.ch)); break;
    }
  }
  return s;
}

struct LexCase {
  std::string input;
  std::string expected;
};

class LexerShapes : public ::testing::TestWithParam<LexCase> {};

TEST_P(LexerShapes, TokensInOrder) {
  auto out = run_lexer(GetParam().input);
  // Must stop the test here, because the next line dereferences the optional.
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(describe(*out), GetParam().expected) << "input: " << GetParam().input;
}

// Where the characters after some digits do not complete a longer number, the number ends early
// and lexing goes on from there. So 1e+5 is Dec(1) Id(e) Plus Dec(5), since a plus sign does not
// join an exponent, and 1.5.3 splits into Real(1|5) and Real(|3). A leading zero is a token by
// itself: 007 gives three. The prefix letter must be lower case, so 0X1F is Dec(0) Id(X1F).
INSTANTIATE_TEST_SUITE_P(
    Numbers, LexerShapes,
    ::testing::Values(LexCase{"1..5", "Dec(1) .. Dec(5)"}, LexCase{"[1..]", "LBracket Dec(1) .. RBracket"},
                      LexCase{"..5", ".. Dec(5)"}, LexCase{"...", ".. Dot"}, LexCase{"1.5e-3", "Exp(1|5|-|3)"},
                      LexCase{"1E-07", "Exp(1|-|-|07)"}, LexCase{"1e+5", "Dec(1) Id(e) Plus Dec(5)"},
                      LexCase{".5e1", "Exp(|5|+|1)"}, LexCase{"1.e5", "Dec(1) Dot Id(e5)"},
                      LexCase{"1e-x", "Dec(1) Id(e) Minus Id(x)"}, LexCase{".5", "Real(|5)"},
                      LexCase{"5.", "Dec(5) Dot"}, LexCase{"1.5.3", "Real(1|5) Real(|3)"}, LexCase{"0x1F", "Hex(1F)"},
                      LexCase{"0X1F", "Dec(0) Id(X1F)"}, LexCase{"0x", "Dec(0) Id(x)"}, LexCase{"0o17", "Oct(17)"},
                      LexCase{"0o8", "Dec(0) Id(o8)"}, LexCase{"0123", "Dec(0) Dec(123)"},
                      LexCase{"007", "Dec(0) Dec(0) Dec(7)"}, LexCase{"120", "Dec(120)"},
                      LexCase{"0e5", "Exp(0|-|+|5)"}, LexCase{"1abc", "Dec(1) Id(abc)"}));

// Some pairs form one token, such as <> and |:, while != and --> come out as single characters.
// Arrow look-alikes carry their character in the name, and the invisible U+00AD prints as an
// escape.
INSTANTIATE_TEST_SUITE_P(
    Punctuation, LexerShapes,
    ::testing::Values(LexCase{"a<>b", "Id(a) LessThanGreaterThan Id(b)"}, LexCase{"a<=b", "Id(a) LessThanEqual Id(b)"},
                      LexCase{"a=~b", "Id(a) EqualTilde Id(b)"}, LexCase{"a!=b", "Id(a) Exclamation Equal Id(b)"},
                      LexCase{"x-->y", "Id(x) Minus Minus GreaterThan Id(y)"},
                      LexCase{"x\u27E8\u2013y", "Id(x) ArrowHeadLeft('\u27E8') ArrowLine('\u2013') Id(y)"},
                      LexCase{"\u2212", "ArrowLine('\u2212')"},
                      LexCase{"\uFF1E\u3008", "ArrowHeadRight('\uFF1E') ArrowHeadLeft('\u3008')"},
                      LexCase{"\u00AD", "ArrowLine('\\u{ad}')"},
                      LexCase{"a::b|:c||d|e+=1",
                              "Id(a) ColonColon Id(b) BarColon Id(c) BarBar Id(d) Bar Id(e) PlusEqual Dec(1)"},
                      LexCase{"^%&?~;$", "Caret Percent Ampersand Question Tilde SemiColon Dollar"}));

// A dollar or currency sign can continue a name but a dollar cannot start one, and U+20C0 ends the
// name and is unsupported. In "`a``" the last two backquotes count as a doubled one, so the name
// stays open. U+FEFF, U+0085 and U+200B are unsupported characters here, not whitespace.
INSTANTIATE_TEST_SUITE_P(
    NamesAndWhitespace, LexerShapes,
    ::testing::Values(LexCase{"a$b", "Id(a$b)"}, LexCase{"$a", "Dollar Id(a)"}, LexCase{"_x x_1", "Id(_x) _ Id(x_1)"},
                      LexCase{"a\u20ACb a\u20BFc a\u20C0", "Id(a\u20ACb) _ Id(a\u20BFc) _ Id(a) U+20C0"},
                      LexCase{"\u203Fa", "Id(\u203Fa)"}, LexCase{"\u0131s caf\u00E9", "Id(\u0131s) _ Id(caf\u00E9)"},
                      LexCase{"`a``b`", "Q([a]<`>[b])"}, LexCase{"`abc", "Q([abc],open)"}, LexCase{"``", "Q()"},
                      LexCase{"`a``", "Q([a]<`>,open)"}, LexCase{"a\u00A0\u3000\tb", "Id(a) _ Id(b)"},
                      LexCase{"#@\\\uFEFF\u0085\u200B", "U+0023 U+0040 U+005C U+FEFF U+0085 U+200B"}));

INSTANTIATE_TEST_SUITE_P(
    StringsAndComments, LexerShapes,
    ::testing::Values(LexCase{"'it''s'", "Str([it]) Str([s])"}, LexCase{"'a\\qb'", "Str([a]\\q[b])"},
                      LexCase{"'\\u12'", "Str(\\u[12])"}, LexCase{"'\\U0001F600'", "Str(\\u8:0001F600)"},
                      LexCase{"'\\u0001F600'", "Str(\\u8:0001F600)"}, LexCase{"'\\u00e9'", "Str(\\u4:00e9)"},
                      LexCase{"'\\u00e9F'", "Str(\\u4:00e9[F])"}, LexCase{"\"a'b\"", "DStr([a'b])"},
                      LexCase{"'abc\\", "U+0027 Id(abc) U+005C"}, LexCase{"'abc", "Str([abc],open)"},
                      LexCase{"'\\'", "Str(\\',open)"}, LexCase{"// c\r\nx", "Line( c) _ Id(x)"},
                      LexCase{"// c\nx", "Line( c) _ Id(x)"}, LexCase{"// c", "Line( c)"},
                      LexCase{"//c\rx", "Line(c\rx)"}, LexCase{"//", "Line()"},
                      LexCase{"//c\r\r\nx", "Line(c\r) _ Id(x)"}, LexCase{"/ /", "Slash _ Slash"},
                      LexCase{"/* a /* b */ c */", "Block( a /* b ) _ Id(c) _ Asterisk Slash"},
                      LexCase{"/* x", "Block( x,open)"}, LexCase{"/**/", "Block()"}, LexCase{"/*/", "Block(/,open)"},
                      LexCase{"", ""}));

TEST(Lexer, SpansCoverTheTextWithoutGaps) {
  const std::string text = "MATCH (n:`L``x`)-[r*1..3]->(m {k: 'v\\n', x: 0x1F}) // done\r\nRETURN n\u2212m /* c";
  auto out = run_lexer(text);
  ASSERT_TRUE(out.has_value());
  // End of the previous token. Equal starts, non-empty spans and a last end at text.size()
  // together prove that each byte belongs to exactly one token, including those of the open
  // comment at the end.
  std::size_t at = 0;
  for (const LexToken& t : out->tokens) {
    EXPECT_EQ(t.span.start, at);
    EXPECT_GT(t.span.end, t.span.start);
    at = t.span.end;
  }
  EXPECT_EQ(at, text.size());
}

TEST(Lexer, LookAlikeArrowCharactersKeepTheirCharacter) {
  const std::pair<PunctKind, std::u32string> sets[] = {
      {PunctKind::ArrowHeadLeft, U"\u27E8\u3008\uFE64\uFF1C"},
      {PunctKind::ArrowHeadRight, U"\u27E9\u3009\uFE65\uFF1E"},
      {PunctKind::ArrowLine, U"\u00AD\u2010\u2011\u2012\u2013\u2014\u2015\u2212\uFE58\uFE63\uFF0D"},
  };
  for (const auto& [kind, chars] : sets) {
    for (char32_t c : chars) {
      std::string text;
      append_utf8(text, c);
      auto out = run_lexer(text);
      ASSERT_TRUE(out.has_value());
      ASSERT_EQ(out->tokens.size(), 1u);
      EXPECT_EQ(out->tokens[0].kind, LexKind::Punct);
      // Equality of Punct takes in the character as well as the kind, so a token that kept the
      // right kind but lost its look-alike fails here.
      EXPECT_EQ(out->tokens[0].punct(), (Punct{kind, c})) << static_cast<std::uint32_t>(c);
    }
  }
}

TEST(Lexer, FourByteCharacterIsOneUnsupportedToken) {
  auto out = run_lexer("\U0001F600");
  ASSERT_TRUE(out.has_value());
  ASSERT_EQ(out->tokens.size(), 1u);
  EXPECT_EQ(out->tokens[0].ch, U'\U0001F600');
  // Spans count bytes, so a single character can have length 4.
  EXPECT_EQ(out->tokens[0].span, (ByteSpan{0, 4}));
}

// Bad bytes reject the whole text, even after a good token or inside an open string; they do not
// become unsupported tokens.
TEST(Lexer, RejectsTextThatIsNotUtf8) {
  EXPECT_FALSE(run_lexer(std::string("a\xFF", 2)).has_value());
  EXPECT_FALSE(run_lexer(std::string("'\xC3", 2)).has_value());
  EXPECT_FALSE(run_lexer(std::string("\xED\xA0\x80", 3)).has_value());  // a surrogate
}

}  // namespace
}  // namespace zarn::ql
