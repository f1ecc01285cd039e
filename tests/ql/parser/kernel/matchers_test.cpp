/*
 * Checks the single-token matchers: which tokens they accept, what spacing they demand around
 * them, and what they return or report. The table test places the cursor on a chosen token, runs
 * one matcher and compares cursor and slot. The later tests cover the end of input, repeated
 * failures at one token and the values built from token text.
 */
#include "ql/parser/kernel/matchers.h"

#include <gtest/gtest.h>

#include <functional>

#include "kernel_test_support.h"

namespace zarn::ql::parser {
namespace {

using testing::Fixture;

// One matcher call on one token. The matchers are held as std::function so that they fit in one
// table.
struct MatchCase {
  const char* text;
  std::size_t at;  // token index the matcher starts on
  std::function<bool(Cursor&)> matcher;
  bool matched;
};

// Accept: cursor one further, slot untouched. Reject: cursor unchanged, one
// SomethingElse error at the token (or at the end).
TEST(KernelMatchers, SpacingConditionsAndKinds) {
  const MatchCase cases[] = {
      {"a STARTS WITH b", 1, expect_kw_starts_space_both, true},
      {"a STARTS", 1, expect_kw_starts_space_both, true},  // the end of text counts as space
      {"x.starts", 2, expect_kw_starts_space_both, false},
      {"n.name CONTAINS 'a'", 3, expect_kw_contains_space_before, true},
      {"n.contains", 2, expect_kw_contains_space_before, false},
      {"NOT x", 0, expect_kw_not_space_after, true},
      {"NOT(x)", 0, expect_kw_not_space_after, false},
      {"NOT(x)", 0, expect_kw_not, true},
      {"SKIP 10", 0, expect_kw_skip_space_after, true},
      {"SKIP(10)", 0, expect_kw_skip_space_after, false},
      {"RETURN n SKIP", 2, expect_kw_skip_space_after, true},
      {"SKIP/* c */10", 0, expect_kw_skip_space_after, false},
      {"$p", 0, expect_dollar_no_space_after, true},
      {"$ p", 0, expect_dollar_no_space_after, false},
      {"a.b", 1, expect_dot_no_space, true},
      {"a . b", 1, expect_dot_no_space, false},
      {"a . b", 1, expect_dot, true},
      {"a. b", 1, expect_dot_no_space_before, true},
      {"a. b", 1, expect_dot_no_space_after, false},
      {"a \u2013 b", 1, expect_dash, true},
      {"a - b", 1, expect_dash, true},
      {"\u27e8", 0, expect_arrow_head_left, true},
      {"<", 0, expect_arrow_head_left, true},
      {"`match`", 0, expect_kw_match, false},  // a backquoted word is an identifier
      {"mAtCh", 0, expect_kw_match, true},
      {"match", 0, expect_identifier_check, false},
      {"match", 0, expect_ident_or_keyword_text_check, true},
      {"1", 0, expect_comma, false},
      {",", 0, expect_comma_filtered, true},
  };
  for (const MatchCase& c : cases) {
    Fixture f(c.text);
    // The start must lie on a real token, because the expected text of a refusal says "tok" and
    // spans exactly that token.
    ASSERT_LT(c.at, f.tokens.size()) << c.text;
    f.in.set_pos(c.at);
    EXPECT_EQ(c.matcher(f.in), c.matched) << c.text;
    if (c.matched) {
      EXPECT_EQ(f.in.pos(), c.at + 1) << c.text;
      EXPECT_EQ(f.slot(), "empty") << c.text;
    } else {
      EXPECT_EQ(f.in.pos(), c.at) << c.text;
      EXPECT_EQ(f.slot(), fmt::format("EF(SomethingElse,tok,{}..{})@{}", c.at, c.at + 1, c.at)) << c.text;
    }
  }
}

TEST(KernelMatchers, EndOfInputIsLocatedAtTheEnd) {
  Fixture f("RETURN");
  // A cursor equal to the token count is a valid position. Both matchers fail there without
  // moving, and the error gets the empty span 1..1.
  f.in.set_pos(1);
  EXPECT_FALSE(expect_kw_return(f.in));
  EXPECT_FALSE(expect_identifier(f.in));
  EXPECT_EQ(f.in.pos(), 1u);
  EXPECT_EQ(f.slot(), "EF(SomethingElse,end,1..1)@1");
  Fixture g("");
  EXPECT_FALSE(expect_any_token(g.in));
  EXPECT_EQ(g.slot(), "EF(Any,end,0..0)@0");
}

TEST(KernelMatchers, FirstFailureAtATokenStaysAndSuccessLeavesTheSlot) {
  Fixture f("a");
  EXPECT_FALSE(expect_comma(f.in));
  EXPECT_FALSE(expect_any_punct(f.in));
  EXPECT_EQ(f.slot(), "EF(SomethingElse,tok,0..1)@0");
  ASSERT_TRUE(f.errors.alt());
  // The error carries the refused token itself, not just its index range.
  EXPECT_EQ(f.errors.alt()->error.as<ExpectedFound>()->found, f.tokens[0]);
  EXPECT_TRUE(expect_identifier_check(f.in));
  EXPECT_EQ(f.slot(), "EF(SomethingElse,tok,0..1)@0");
}

TEST(KernelMatchers, ValueMatchers) {
  // Looks at the returned value alone. The Fixture is gone once the lambda returns, so a result
  // must not point into its tokens.
  auto one = [](std::string_view text, auto matcher) {
    Fixture f(text);
    return matcher(f.in);
  };
  EXPECT_EQ(one("name", expect_parameter_name), "name");
  EXPECT_EQ(one("mAtch", expect_parameter_name), "mAtch");
  EXPECT_EQ(one("1", expect_parameter_name), "1");
  // A decimal number can serve as a parameter name, a hexadecimal one cannot.
  EXPECT_EQ(one("0x1F", expect_parameter_name), std::nullopt);
  EXPECT_EQ(one("`a b`", expect_identifier), "a b");
  EXPECT_EQ(one("True", expect_literal), LiteralValue(true));
  EXPECT_EQ(one("null", expect_literal), LiteralValue(NullLiteral{}));
  EXPECT_EQ(one("1.5", expect_literal), LiteralValue(1.5));
  // Besides null, this matcher also refuses floats, which expect_literal accepts.
  EXPECT_EQ(one("1.5", expect_literal_no_null), std::nullopt);
  EXPECT_EQ(one("null", expect_literal_no_null), std::nullopt);
  EXPECT_EQ(one("'x'", expect_literal_no_null), (OptionScalar{OptionScalar::Kind::String, "x", 0, false}));
  EXPECT_EQ(one("0x10", expect_literal_no_null), (OptionScalar{OptionScalar::Kind::Integer, "", 16, false}));
  EXPECT_EQ(one("FALSE", expect_literal_no_null), (OptionScalar{OptionScalar::Kind::Boolean, "", 0, false}));
  // The sign is kept apart from the magnitude: "-1" gives 1 with the last field true, "+0x10"
  // gives 16 with it false.
  EXPECT_EQ(one("-1", expect_pragma_value), (RawPragmaValue{RawPragmaValue::Kind::Integer, "", 1, true}));
  EXPECT_EQ(one("+0x10", expect_pragma_value), (RawPragmaValue{RawPragmaValue::Kind::Integer, "", 16, false}));
  // A sign must touch its number, and it must be followed by a number.
  EXPECT_EQ(one("- 1", expect_pragma_value), std::nullopt);
  EXPECT_EQ(one("-x", expect_pragma_value), std::nullopt);
  // A bare word and a quoted one give different kinds, so a caller can tell off from 'on' by more
  // than its text. The boolean true is neither and is refused.
  EXPECT_EQ(one("off", expect_pragma_value), (RawPragmaValue{RawPragmaValue::Kind::Word, "off", 0}));
  EXPECT_EQ(one("true", expect_pragma_value), std::nullopt);
  EXPECT_EQ(one("'on'", expect_pragma_value), (RawPragmaValue{RawPragmaValue::Kind::Text, "on", 0}));
  EXPECT_EQ(one("ascending", expect_sort_direction), SortDirection::Asc);
  EXPECT_EQ(one("DESC", expect_sort_direction), SortDirection::Desc);
  // The whole token has to be the direction word; a name that merely begins with it does not
  // match.
  EXPECT_EQ(one("asc_x", expect_sort_direction), std::nullopt);
  EXPECT_EQ(one("(", expect_any_punct)->punct.kind, PunctKind::LParen);
}

}  // namespace
}  // namespace zarn::ql::parser
