/*
 * Implements the token matchers that need more than a keyword or punctuation test, turning the
 * token at the cursor into a value or a yes/no answer. Most functions pass a test or selector to
 * match_token or match_value, which do the peeking, advancing and error recording, so the
 * selectors stay free of side effects. expect_pragma_value first tries a two-token form, and the
 * any-token matchers move the cursor themselves because they record a different expected pattern.
 */
#include "ql/parser/kernel/matchers.h"

#include <fmt/format.h>

namespace zarn::ql::parser {

bool spacing_holds(const Token& t, Spacing spacing) noexcept {
  switch (spacing) {
    case Spacing::Any: return true;
    case Spacing::Before: return t.space_before();
    case Spacing::After: return t.space_after();
    case Spacing::Both: return t.space_before() && t.space_after();
    case Spacing::NoBefore: return !t.space_before();
    case Spacing::NoAfter: return !t.space_after();
    case Spacing::None: return !t.space_before() && !t.space_after();
  }
  // Reached only for a value outside the enumerators, which rejects the token.
  return false;
}

namespace {

bool is_identifier(const Token& t) noexcept { return t.kind() == TokenKind::Identifier; }
bool is_name(const Token& t) noexcept { return is_identifier(t) || t.kind() == TokenKind::Keyword; }

// Must give a value for exactly the kinds is_name accepts, or expect_ident_or_keyword_text and its
// check twin would disagree.
std::optional<std::string> name_text(const Token& t) {
  if (is_identifier(t)) return std::string(t.text());
  if (t.kind() == TokenKind::Keyword) return std::string(t.source_text());
  return std::nullopt;
}

// Null covers both a token that is no literal and a literal of another type. The pointer refers
// into the token, so it must not outlive it.
const IntegerLiteral* integer_of(const Token& t) noexcept {
  return t.kind() == TokenKind::Literal ? std::get_if<IntegerLiteral>(&t.literal()) : nullptr;
}
const TokenText* string_of(const Token& t) noexcept {
  return t.kind() == TokenKind::Literal ? std::get_if<TokenText>(&t.literal()) : nullptr;
}

}  // namespace

std::optional<std::string> expect_identifier(Cursor& in) {
  return match_value(in, [](const Token& t) -> std::optional<std::string> {
    if (!is_identifier(t)) return std::nullopt;
    return std::string(t.text());
  });
}
bool expect_identifier_check(Cursor& in) { return match_token(in, is_identifier); }

std::optional<std::string> expect_ident_or_keyword_text(Cursor& in) { return match_value(in, name_text); }
bool expect_ident_or_keyword_text_check(Cursor& in) { return match_token(in, is_name); }

std::optional<std::string> expect_parameter_name(Cursor& in) {
  return match_value(in, [](const Token& t) -> std::optional<std::string> {
    if (const IntegerLiteral* i = integer_of(t)) {
      if (i->radix != IntegerRadix::Decimal) return std::nullopt;
      // The text is rebuilt from the parsed value, so it does not depend on how the digits were
      // spelled.
      return fmt::format("{}", i->value);
    }
    return name_text(t);
  });
}

std::optional<LiteralValue> expect_literal(Cursor& in) {
  return match_value(in, [](const Token& t) -> std::optional<LiteralValue> {
    if (t.kind() == TokenKind::Literal) return t.literal();
    if (t.is_keyword(KeywordId::True)) return LiteralValue(true);
    if (t.is_keyword(KeywordId::False)) return LiteralValue(false);
    // NULL gives an engaged optional holding NullLiteral, which keeps it distinct from no match.
    if (t.is_keyword(KeywordId::Null)) return LiteralValue(NullLiteral{});
    return std::nullopt;
  });
}

std::optional<OptionScalar> expect_literal_no_null(Cursor& in) {
  return match_value(in, [](const Token& t) -> std::optional<OptionScalar> {
    using K = OptionScalar::Kind;
    if (const TokenText* s = string_of(t)) return OptionScalar{K::String, s->str(), 0, false};
    if (const IntegerLiteral* i = integer_of(t)) return OptionScalar{K::Integer, {}, i->value, false};
    if (t.is_keyword(KeywordId::True)) return OptionScalar{K::Boolean, {}, 0, true};
    // A match whose boolean is false: callers must test the optional, not the field.
    if (t.is_keyword(KeywordId::False)) return OptionScalar{K::Boolean, {}, 0, false};
    return std::nullopt;
  });
}

std::optional<RawPragmaValue> expect_pragma_value(Cursor& in) {
  using K = RawPragmaValue::Kind;
  // The size test guards the look at the following token, since a sign may be the last one.
  if (const Token* sign = in.peek(); sign != nullptr && in.pos() + 1 < in.size() &&
                                     (expect_minus.accepts(*sign) || expect_plus.accepts(*sign)) &&
                                     !sign->space_after()) {
    // Both tokens are checked before either is consumed. For "- 2000" or "-x" the cursor stays on
    // the sign, and match_value below rejects it and records the error there.
    if (const IntegerLiteral* i = integer_of(*in.address(in.pos() + 1))) {
      in.advance();
      in.advance();
      // "-2000" gives integer 2000 with negative true, while "+5" equals a plain "5".
      return RawPragmaValue{K::Integer, {}, i->value, expect_minus.accepts(*sign)};
    }
  }
  return match_value(in, [](const Token& t) -> std::optional<RawPragmaValue> {
    if (is_identifier(t)) return RawPragmaValue{K::Word, std::string(t.text()), 0, false};
    if (const IntegerLiteral* i = integer_of(t)) return RawPragmaValue{K::Integer, {}, i->value, false};
    if (const TokenText* s = string_of(t)) return RawPragmaValue{K::Text, s->str(), 0, false};
    return std::nullopt;
  });
}

std::optional<SortDirection> expect_sort_direction(Cursor& in) {
  return match_value(in, [](const Token& t) -> std::optional<SortDirection> {
    if (t.is_keyword(KeywordId::Asc) || t.is_keyword(KeywordId::Ascending)) return SortDirection::Asc;
    if (t.is_keyword(KeywordId::Desc) || t.is_keyword(KeywordId::Descending)) return SortDirection::Desc;
    // An unrelated token is no match, never a default of Asc.
    return std::nullopt;
  });
}

std::optional<PunctRecord> expect_any_punct(Cursor& in) {
  return match_value(in, [](const Token& t) -> std::optional<PunctRecord> {
    if (t.kind() != TokenKind::Punctuation) return std::nullopt;
    return PunctRecord{t.punct(), t.group_role(), t.group_id()};
  });
}

std::optional<Token> expect_any_token(Cursor& in) {
  if (const Token* t = in.peek()) {
    in.advance();
    return *t;
  }
  // Not routed through match_value, which would record SomethingElse instead of Any.
  in.add_alt_expected_found(ExpectedPatternKind::Any);
  return std::nullopt;
}

bool expect_any_token_check(Cursor& in) {
  if (!in.at_end()) {
    in.advance();
    return true;
  }
  in.add_alt_expected_found(ExpectedPatternKind::Any);
  return false;
}

}  // namespace zarn::ql::parser
