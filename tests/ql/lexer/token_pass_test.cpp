/*
 * Checks tokenize from the input text to its tokens, spans, diagnostics and status. Overloads of
 * describe turn tokens and diagnostics into strings so that the tables can compare a whole result
 * at once, and expect_cols compares spans number by number. Inputs that should succeed go through
 * ready, which checks the status; inputs with diagnostics go through the Diagnostics table, where
 * the status is part of the case. The last test queries the span table of an output for ranges of
 * tokens.
 */
#include "ql/lexer/token_pass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace zarn::ql {
namespace {

// Compact form of a token: flags as a prefix ("_" space before, "_" after),
// then K128, Id(x), `Id(x)` for quoted, P(LParen open 1), Int(5 dec),
// Str(x), Float(0.5).
std::string describe(const Token& t) {
  std::string body;
  switch (t.kind()) {
    case TokenKind::Identifier:
      // The text of a quoted name has its doubled backquotes already undone, so `a``b` prints as
      // `Id(a`b)`.
      body = t.quoted() ? fmt::format("`Id({})`", t.text()) : fmt::format("Id({})", t.text());
      break;
    // Prints the numeric id next to the spelling in the source. All spellings of a keyword share
    // the id: mAtCh gives K128(mAtCh).
    case TokenKind::Keyword: body = fmt::format("K{}({})", static_cast<int>(t.keyword()), t.source_text()); break;
    case TokenKind::Punctuation: {
      body = "P(" + punct_name(t.punct());
      // An opener and its closer print the same id. Ungrouped punctuation prints no id.
      if (t.group_role() == GroupRole::Open) body += fmt::format(" open {}", t.group_id());
      if (t.group_role() == GroupRole::Close) body += fmt::format(" close {}", t.group_id());
      body += ")";
      break;
    }
    case TokenKind::Literal: {
      const LiteralValue& v = t.literal();
      switch (literal_kind(v)) {
        case LiteralKind::String: body = fmt::format("Str({})", std::get<TokenText>(v).view()); break;
        case LiteralKind::Integer: {
          const auto& i = std::get<IntegerLiteral>(v);
          const char* radix = i.radix == IntegerRadix::Decimal       ? "dec"
                              : i.radix == IntegerRadix::Hexadecimal ? "hex"
                                                                     : "oct";
          body = fmt::format("Int({} {})", i.value, radix);
          break;
        }
        case LiteralKind::Float: body = fmt::format("Float({})", std::get<double>(v)); break;
        default: body = "?"; break;
      }
      break;
    }
    case TokenKind::None: body = "None"; break;
  }
  // The start and the end of the input count as space, so a first token has the leading mark and a
  // last token the trailing one. Two tokens parted by a blank both show it: "_Id(a)_ _Id(b)_".
  return (t.space_before() ? "_" : "") + body + (t.space_after() ? "_" : "");
}

std::string describe(const std::vector<Token>& tokens) {
  std::string s;
  for (const Token& t : tokens) s += (s.empty() ? "" : " ") + describe(t);
  return s;
}

// The expected numbers of one SourceSpan: start and end are byte offsets, lines and columns count
// from 0, and width is in display columns. Initializers are positional, so the field order matters
// to each call of expect_cols.
struct Cols {
  std::uint64_t start, end, start_line, start_column, end_line, end_column, width;
};

TokenPassOutput ready(std::string_view text) {
  TokenPassOutput out = tokenize(text);
  // ASSERT cannot be used in a function that returns a value, so a wrong status is recorded and
  // the output is returned anyway.
  EXPECT_EQ(out.status, TokenPassStatus::TokensReady) << text;
  return out;
}

TEST(TokenPass, MatchNReturnN) {
  TokenPassOutput out = ready("MATCH (n) RETURN n");
  EXPECT_EQ(describe(out.tokens), "_K128(MATCH)_ _P(LParen open 1) Id(n) P(RParen close 1)_ _K188(RETURN)_ _Id(n)_");
  ASSERT_EQ(out.spans.size(), 6u);
  // Start and end column per token. Blanks have no entry, which shows as a gap, such as the one
  // between 5 and 6 after MATCH.
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> columns = {{0, 5}, {6, 7},   {7, 8},
                                                                        {8, 9}, {10, 16}, {17, 18}};
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const SourceSpan& s = out.spans[i];
    EXPECT_EQ(s.start_line, 0u);
    EXPECT_EQ(s.end_line, 0u);
    EXPECT_EQ(s.start_column, columns[i].first) << i;
    EXPECT_EQ(s.end_column, columns[i].second) << i;
    EXPECT_EQ(s.start, columns[i].first) << i;  // ASCII: bytes and columns agree
    EXPECT_EQ(s.end, columns[i].second) << i;
  }
  EXPECT_TRUE(out.diagnostics.empty());
}

struct PassCase {
  std::string input;
  std::string expected;
};

class TokenShapes : public ::testing::TestWithParam<PassCase> {};

TEST_P(TokenShapes, Tokens) { EXPECT_EQ(describe(ready(GetParam().input).tokens), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Cases, TokenShapes,
    ::testing::Values(PassCase{"a/*c*/b", "_Id(a) Id(b)_"}, PassCase{"a //c\nb", "_Id(a)_ _Id(b)_"},
                      PassCase{"//c\nb", "_Id(b)_"},  // the line end after a comment is whitespace
                      PassCase{"[1..3]",
                               "_P(LBracket open 1) Int(1 dec) P(Dot) P(Dot) Int(3 dec) P(RBracket close 1)_"},
                      PassCase{"1..5", "_Int(1 dec) P(Dot) P(Dot) Int(5 dec)_"},
                      PassCase{"007", "_Int(0 dec) Int(0 dec) Int(7 dec)_"}, PassCase{"0x1F", "_Int(31 hex)_"},
                      PassCase{"0X1F", "_Int(0 dec) Id(X1F)_"}, PassCase{"0o17", "_Int(15 oct)_"},
                      PassCase{"1e+5", "_Int(1 dec) Id(e) P(Plus) Int(5 dec)_"}, PassCase{".5", "_Float(0.5)_"},
                      PassCase{"1.5e-3 1e10", "_Float(0.0015)_ _Float(10000000000)_"},
                      PassCase{"((a)[b])",
                               "_P(LParen open 3) P(LParen open 1) Id(a) P(RParen close 1) P(LBracket open 2) Id(b) "
                               "P(RBracket close 2) P(RParen close 3)_"},
                      PassCase{"mAtCh match Match matches", "_K128(mAtCh)_ _K128(match)_ _K128(Match)_ _Id(matches)_"},
                      PassCase{"\u0131s", "_K114(\u0131s)_"},
                      PassCase{"allShortestPaths all shortestpath SHORTEST",
                               "_K7(allShortestPaths)_ _K8(all)_ _K207(shortestpath)_ _K208(SHORTEST)_"},
                      PassCase{"`match` shape Explain pragma", "_`Id(match)`_ _Id(shape)_ _Id(Explain)_ _Id(pragma)_"},
                      PassCase{"`a``b`", "_`Id(a`b)`_"}, PassCase{"'\\u00e9'", "_Str(\u00e9)_"},
                      PassCase{"'\\U0001F600'", "_Str(\U0001F600)_"},
                      PassCase{"'\\\"\\'\\\\\\b\\F\\n\\R\\t'", "_Str(\"'\\\b\f\n\r\t)_"}, PassCase{"a$b", "_Id(a$b)_"},
                      PassCase{"$a", "_P(Dollar) Id(a)_"},
                      PassCase{"18446744073709551615", "_Int(18446744073709551615 dec)_"},
                      PassCase{"0xFFFFFFFFFFFFFFFF", "_Int(18446744073709551615 hex)_"},
                      PassCase{"x\u2212y", "_Id(x) P(ArrowLine('\u2212')) Id(y)_"}, PassCase{"", ""}));

// Values outside the range of a double are no error: too large gives infinity, too small gives
// zero, and the status stays TokensReady. The leading digits count as well as the exponent, so
// 1000e306, which is 1e309, overflows although 1e306 would fit.
TEST(TokenPass, FloatEdges) {
  TokenPassOutput out = ready("1e999 1e-999 0.000000000000000000000000000000001e-400 1000e306");
  ASSERT_EQ(out.tokens.size(), 4u);
  EXPECT_TRUE(std::isinf(std::get<double>(out.tokens[0].literal())));
  EXPECT_EQ(std::get<double>(out.tokens[1].literal()), 0.0);
  EXPECT_EQ(std::get<double>(out.tokens[2].literal()), 0.0);
  EXPECT_TRUE(std::isinf(std::get<double>(out.tokens[3].literal())));
}

// Uses EXPECT throughout, so one run reports each field that differs.
void expect_cols(const SourceSpan& s, Cols c) {
  EXPECT_EQ(s.start, c.start);
  EXPECT_EQ(s.end, c.end);
  EXPECT_EQ(s.start_line, c.start_line);
  EXPECT_EQ(s.start_column, c.start_column);
  EXPECT_EQ(s.end_line, c.end_line);
  EXPECT_EQ(s.end_column, c.end_column);
  EXPECT_EQ(s.width, c.width);
}

TEST(TokenPass, SpansAndDisplayColumns) {
  // The two dots of a range are one byte and one column each.
  TokenPassOutput range = ready("[1..3]");
  expect_cols(range.spans[2], {2, 3, 0, 2, 0, 3, 1});
  expect_cols(range.spans[3], {3, 4, 0, 3, 0, 4, 1});

  // Wide characters count two columns; a tab counts one.
  TokenPassOutput wide = ready("\t\u4E2D\u6587 x");
  // The tab takes column 0. The two characters after it fill bytes 1 to 7, three each, but columns
  // 1 to 5, which gives width 4.
  expect_cols(wide.spans[0], {1, 7, 0, 1, 0, 5, 4});
  expect_cols(wide.spans[1], {8, 9, 0, 6, 0, 7, 1});

  // Escapes count as written: 8 columns for '\u00e9', 10 for an 8-digit escape.
  TokenPassOutput escaped = ready("'\\u00e9' '\\U0001F600' x");
  EXPECT_EQ(escaped.spans[0].width, 8u);
  // Ten columns for the escape plus two for the quotes. With the first string (8) and two blanks,
  // x lands on column 8 + 1 + 12 + 1 = 22.
  EXPECT_EQ(escaped.spans[1].width, 12u);
  expect_cols(escaped.spans[2], {22, 23, 0, 22, 0, 23, 1});

  // A block comment over two lines leaves the counters after its "*/".
  TokenPassOutput comment = ready("a /* x\r\nyz */ b\n  c");
  expect_cols(comment.spans[1], {14, 15, 1, 6, 1, 7, 1});
  expect_cols(comment.spans[2], {18, 19, 2, 2, 2, 3, 1});

  // A backquoted name with a doubled backquote is six columns wide.
  TokenPassOutput quoted = ready("`a``b`");
  // Width is measured on the source, while the text below has the doubled backquote reduced to
  // one.
  EXPECT_EQ(quoted.spans[0].width, 6u);
  EXPECT_EQ(quoted.tokens[0].text(), "a`b");

  // A hexadecimal literal of sixteen digits is eighteen columns wide.
  EXPECT_EQ(ready("0xFFFFFFFFFFFFFFFF").spans[0].width, 18u);
}

// ---- diagnostics ------------------------------------------------------------

std::string describe(const LexDiagnostic& d) {
  const SourceSpan& s = d.span;
  std::string where = fmt::format("{}-{} {}:{}-{}:{} w{}", s.start, s.end, s.start_line, s.start_column, s.end_line,
                                  s.end_column, s.width);
  switch (d.kind) {
    case LexDiagnosticKind::MissingEndDelimiterDiag:
      return fmt::format("MissingEnd({} open{})", where, d.opening_length);
    case LexDiagnosticKind::UnsupportedCharactersDiag: return fmt::format("Unsupported({} '{}')", where, d.text);
    case LexDiagnosticKind::InvalidIntegerDiag:
      return fmt::format("InvalidInteger({} r{})", where, static_cast<int>(d.radix));
    case LexDiagnosticKind::InvalidEscapeDiag: return fmt::format("InvalidEscape({} '{}')", where, d.text);
    case LexDiagnosticKind::MissingGroupEndDiag: return fmt::format("MissingGroupEnd({})", where);
    case LexDiagnosticKind::SuperfluousGroupEndDiag: return fmt::format("Superfluous({} c{})", where, d.closer);
  }
  return "?";
}

// The status is part of the case because diagnostics do not always mean failure: group errors
// alone leave it at TokensReady.
struct DiagCase {
  std::string input;
  TokenPassStatus status;
  std::vector<std::string> expected;
};

class Diagnostics : public ::testing::TestWithParam<DiagCase> {};

TEST_P(Diagnostics, InOrder) {
  TokenPassOutput out = tokenize(GetParam().input);
  EXPECT_EQ(out.status, GetParam().status);
  std::vector<std::string> got;
  for (const LexDiagnostic& d : out.diagnostics) got.push_back(describe(d));
  // Compares the order too. It is not sorted by position: in "(a]" the stray bracket at byte 2 is
  // reported before the parenthesis at byte 0, which is known to be unclosed only at the end.
  EXPECT_EQ(got, GetParam().expected);
  if (out.status == TokenPassStatus::LexicalErrors) {
    EXPECT_TRUE(out.tokens.empty());
  }
}

// A semicolon ends the open groups, so in "(a; b)" the opener is reported first and the closer is
// then superfluous. Several unclosed openers are listed from the outside in. Neighbouring
// unsupported characters share one diagnostic, as '#\' does. Both integer cases are 2 to the power
// 64, one more than fits. An open string is expected to be one column wider than its bytes: 'abc
// has 4 bytes and w5, while an open backquote or comment gets the width as written. The last case
// shows groups being checked despite lexical errors.
INSTANTIATE_TEST_SUITE_P(
    Cases, Diagnostics,
    ::testing::Values(
        DiagCase{
            "(a]", TokenPassStatus::TokensReady, {"Superfluous(2-3 0:2-0:3 w1 c1)", "MissingGroupEnd(0-1 0:0-0:1 w1)"}},
        DiagCase{"(a; b)",
                 TokenPassStatus::TokensReady,
                 {"MissingGroupEnd(0-1 0:0-0:1 w1)", "Superfluous(5-6 0:5-0:6 w1 c0)"}},
        DiagCase{
            "({[",
            TokenPassStatus::TokensReady,
            {"MissingGroupEnd(0-1 0:0-0:1 w1)", "MissingGroupEnd(1-2 0:1-0:2 w1)", "MissingGroupEnd(2-3 0:2-0:3 w1)"}},
        DiagCase{"'a\\qb'", TokenPassStatus::LexicalErrors, {"InvalidEscape(2-4 0:2-0:4 w2 'q')"}},
        DiagCase{"'\\uD800'", TokenPassStatus::LexicalErrors, {"InvalidEscape(1-7 0:1-0:7 w6 'D800')"}},
        DiagCase{"18446744073709551616", TokenPassStatus::LexicalErrors, {"InvalidInteger(0-20 0:0-0:20 w20 r1)"}},
        DiagCase{"0x10000000000000000", TokenPassStatus::LexicalErrors, {"InvalidInteger(0-19 0:0-0:19 w19 r0)"}},
        DiagCase{"#\\x", TokenPassStatus::LexicalErrors, {"Unsupported(0-2 0:0-0:2 w2 '#\\')"}},
        DiagCase{"x #", TokenPassStatus::LexicalErrors, {"Unsupported(2-3 0:2-0:3 w1 '#')"}},
        DiagCase{"/* x", TokenPassStatus::LexicalErrors, {"MissingEnd(0-4 0:0-0:4 w4 open2)"}},
        DiagCase{"'abc", TokenPassStatus::LexicalErrors, {"MissingEnd(0-4 0:0-0:5 w5 open1)"}},
        DiagCase{"`ab", TokenPassStatus::LexicalErrors, {"MissingEnd(0-3 0:0-0:3 w3 open1)"}},
        DiagCase{"(#) 'x",
                 TokenPassStatus::LexicalErrors,
                 {"Unsupported(1-2 0:1-0:2 w1 '#')", "MissingEnd(4-6 0:4-0:7 w3 open1)"}},
        DiagCase{"['\\q' )",
                 TokenPassStatus::LexicalErrors,
                 {"InvalidEscape(2-4 0:2-0:4 w2 'q')", "Superfluous(6-7 0:6-0:7 w1 c0)",
                  "MissingGroupEnd(0-1 0:0-0:1 w1)"}}));

TEST(TokenPass, LineCommentEndsAtCrLfAndKeepsALoneCr) {
  TokenPassOutput crlf = ready("//c\r\nx");
  ASSERT_EQ(crlf.tokens.size(), 1u);
  EXPECT_EQ(describe(crlf.tokens[0]), "_Id(x)_");
  expect_cols(crlf.spans[0], {5, 6, 1, 0, 1, 1, 1});

  TokenPassOutput lone_cr = ready("//c\rx");
  // A CR alone does not end the comment, so x is part of it and no token is left.
  EXPECT_TRUE(lone_cr.tokens.empty());
}

// 0xC0 cannot occur in UTF-8. Such text gives Failed along with a fault, a different outcome from
// LexicalErrors, which comes with diagnostics.
TEST(TokenPass, FailsOnTextThatIsNotUtf8) {
  TokenPassOutput out = tokenize(std::string("MATCH \xC0\xAF", 8));
  EXPECT_EQ(out.status, TokenPassStatus::Failed);
  EXPECT_EQ(out.fault, LexFault::LexingFailure);
}

// The text has three tokens, at bytes 0-2, 4-6 and 7-9. Arguments of lookup are token indexes with
// an exclusive end, and the result runs from the first token's start to the last one's end.
TEST(SourceSpanLut, LookupWidensAndChecksRanges) {
  TokenPassOutput out = ready("ab  cd\nef");
  const SourceSpanLut& lut = out.spans;
  SpanLookup all = lut.lookup(0, 3);
  ASSERT_FALSE(all.fault);
  expect_cols(all.span, {0, 9, 0, 0, 1, 2, 6});

  // An empty range in front of a token is accepted and starts at that token, here cd at byte 4.
  SpanLookup empty_before_1 = lut.lookup(1, 1);
  ASSERT_FALSE(empty_before_1.fault);
  EXPECT_EQ(empty_before_1.span.start, 4u);

  // Index 3 is past the last token, so an empty range there has no token to widen to. An end
  // further behind its start is reported as negative instead, and an end of 4 exceeds the three
  // tokens.
  EXPECT_EQ(lut.lookup(3, 3).fault, LexFault::SpanHadNonPositiveLength);
  EXPECT_EQ(lut.lookup(2, 1).fault, LexFault::SpanHadNonPositiveLength);  // widened to (2, 2)
  EXPECT_EQ(lut.lookup(3, 1).fault, LexFault::SpanHadNegativeLength);
  EXPECT_EQ(lut.lookup(0, 4).fault, LexFault::SpanOutOfBoundsOfSourceSpanLut);
}

}  // namespace
}  // namespace zarn::ql
