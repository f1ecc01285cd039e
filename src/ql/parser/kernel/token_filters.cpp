/*
 * Tests single tokens for the grammar and, for extension words and group delimiters, reads them
 * through a cursor. The filters inspect one token and keep no state; they signal rejection with
 * false, an empty optional, or a plain number such as 0 or 2. The cursor matchers save the
 * position first and put a wrong token back before recording what was expected, so another
 * alternative can start at the same place. The id that expect_open_group yields is what
 * expect_close_group needs later to recognise the matching closer.
 */
#include "ql/parser/kernel/token_filters.h"

#include <algorithm>

#include <fmt/format.h>

#include "ql/lexer/unicode_classes.h"
#include "ql/parser/kernel/matchers.h"

namespace zarn::ql::parser {

bool KeywordSetSelector::accepts(const Token& t) const noexcept {
  if (t.kind() != TokenKind::Keyword) return false;
  // With the flag set, as in select_keyword_union_flagged, UNION written directly against the next
  // token is refused although the keyword itself matches.
  if (space_after_required && !t.space_after()) return false;
  return std::find(ids.begin(), ids.end(), t.keyword()) != ids.end();
}

// The 2 must be tested for before the result is used as a flag, or a comma would count as
// descending.
std::uint8_t classify_sort_direction(const Token& t) noexcept {
  if (t.is_keyword(KeywordId::Asc) || t.is_keyword(KeywordId::Ascending)) return 0;
  if (t.is_keyword(KeywordId::Desc) || t.is_keyword(KeywordId::Descending)) return 1;
  return 2;
}

std::optional<std::uint8_t> quantifier_kind_of_token(const Token& t) noexcept {
  if (t.kind() != TokenKind::Keyword) return std::nullopt;
  const auto it = std::find(std::begin(detail::kQuantifier), std::end(detail::kQuantifier), t.keyword());
  if (it == std::end(detail::kQuantifier)) return std::nullopt;
  // The code is the position in kQuantifier, so reordering that table changes the results: NONE
  // stands at index 2 and gives 2.
  return static_cast<std::uint8_t>(it - std::begin(detail::kQuantifier));
}

// The two tests are independent: an unset punct or an empty keyword list rejects nothing, so
// reject_punct_comma lets every keyword through.
bool RejectFilter::operator()(const Token& t) const noexcept {
  if (punct && t.is_punct(*punct)) return false;
  if (t.kind() == TokenKind::Keyword && std::find(keywords.begin(), keywords.end(), t.keyword()) != keywords.end()) {
    return false;
  }
  return true;
}

std::optional<LiteralValue> select_literal_value(const Token& t) {
  if (t.kind() == TokenKind::Literal) return t.literal();
  if (t.is_keyword(KeywordId::True)) return LiteralValue(true);
  if (t.is_keyword(KeywordId::False)) return LiteralValue(false);
  // NULL gives a filled optional holding NullLiteral, which callers must keep apart from the empty
  // optional for a token that is no value.
  if (t.is_keyword(KeywordId::Null)) return LiteralValue(NullLiteral{});
  return std::nullopt;
}

std::optional<std::uint64_t> select_integer_literal(const Token& t) noexcept {
  if (t.kind() != TokenKind::Literal) return std::nullopt;
  if (const auto* i = std::get_if<IntegerLiteral>(&t.literal())) return i->value;
  return std::nullopt;
}

std::optional<std::string> ident_or_keyword_text(const Token& t) {
  if (t.kind() == TokenKind::Identifier) return std::string(t.text());
  if (t.kind() == TokenKind::Keyword) return std::string(t.source_text());
  return std::nullopt;
}

std::optional<std::string> parameter_name_text(const Token& t) {
  if (t.kind() == TokenKind::Literal) {
    const auto* i = std::get_if<IntegerLiteral>(&t.literal());
    // An integer in another radix is refused because formatting its value would give digits the
    // query does not contain: hexadecimal 10 would become the name 16.
    if (i == nullptr || i->radix != IntegerRadix::Decimal) return std::nullopt;
    return fmt::format("{}", i->value);
  }
  return ident_or_keyword_text(t);
}

std::optional<std::string> map_token_string(const Token& t) {
  if (t.kind() != TokenKind::Identifier) return std::nullopt;
  return std::string(t.text());
}

bool punct_equals(const Token& t, Punct p) noexcept { return t.kind() == TokenKind::Punctuation && t.punct() == p; }

// An opener whose id is 0 looks the same as a token that opens nothing; expect_open_group treats
// that id as missing pairing.
std::uint32_t select_punct_group_id(const Token& t) noexcept {
  if (t.kind() != TokenKind::Punctuation || t.group_role() != GroupRole::Open) return 0;
  return t.group_id();
}

std::uint32_t select_punct_group_id_of(const Token& t, PunctKind kind) noexcept {
  return t.is_punct(kind) ? select_punct_group_id(t) : 0;
}

// Only text is folded, so word must already be in upper case: "shape" matches "SHAPE", but nothing
// can match "Shape".
bool word_matches(std::string_view text, std::string_view word) { return full_upper_case(text) == word; }

std::optional<std::string> WordMatcher::operator()(Cursor& in) const {
  const std::size_t start = in.pos();
  std::optional<std::string> text = expect_identifier(in);
  if (!text) return std::nullopt;
  if (word_matches(*text, word)) return text;
  // The identifier has been consumed by now, so the cursor goes back before the error is recorded
  // at start.
  in.set_pos(start);
  in.add_alt_error(start, ParseError{ExpectedPseudoToken{PseudoToken::ident_as_keyword(word), ErrorSpan{start, start + 1}}});
  return std::nullopt;
}

namespace {

// Reads one punctuation token that must be of `kind`; on any other
// punctuation records Punct(kind) over it and consumes nothing.
const Token* expect_punct_token(Cursor& in, PunctKind kind) {
  const std::size_t start = in.pos();
  if (!expect_any_punct(in)) return nullptr;
  // The cursor has moved on, so the token is fetched by its saved index. The returned pointer
  // refers into the cursor's tokens and is no copy.
  const Token& t = in.tokens()[start];
  if (t.punct_kind() == kind) return &t;
  in.set_pos(start);
  in.add_alt_error(start, ParseError{ExpectedPseudoToken{PseudoToken::of_punct(Punct{kind, 0}), ErrorSpan{start, start + 1}}});
  return nullptr;
}

}  // namespace

std::optional<std::uint32_t> expect_open_group(Cursor& in, PunctKind opener) {
  const std::size_t start = in.pos();
  const Token* t = expect_punct_token(in, opener);
  if (t == nullptr) return std::nullopt;
  // The punctuation is right but carries no usable pairing, so this is raised as an internal error
  // and not as an alternative the query failed to match.
  if (t->group_role() != GroupRole::Open || t->group_id() == 0) {
    in.set_pos(start);
    in.raise_internal(QueryErrorKind::PunctGroupDelimiterInfoMissing);
    return std::nullopt;
  }
  return t->group_id();
}

bool expect_close_group(Cursor& in, PunctKind closer, std::uint32_t group_id) {
  const std::size_t start = in.pos();
  const Token* t = expect_punct_token(in, closer);
  if (t == nullptr) return false;
  if (t->group_role() != GroupRole::Close) {
    in.set_pos(start);
    in.raise_internal(QueryErrorKind::PunctGroupDelimiterInfoMissing);
    return false;
  }
  if (t->group_id() == group_id) return true;
  in.set_pos(start);
  // The closer has the right shape but ends another group. If group 2 is awaited and the token
  // closes group 1, the error names group 2.
  in.add_alt_error(start, ParseError{ExpectedPseudoToken{PseudoToken::group_end(Punct{closer, 0}, group_id),
                                                         ErrorSpan{start, start + 1}}});
  return false;
}

std::optional<std::span<const Token>> group_inner_tokens(const Cursor& in, std::size_t open) {
  const std::span<const Token> tokens = in.tokens();
  if (open >= tokens.size()) return std::nullopt;
  const Token& opener = tokens[open];
  if (opener.kind() != TokenKind::Punctuation || opener.group_role() != GroupRole::Open || opener.group_id() == 0) {
    return std::nullopt;
  }
  const Token* closer = in.run().group_partner(tokens, &opener);
  // The partner must lie after the opener and inside the cursor's tokens, or the subtraction and
  // subspan below would leave the range.
  if (closer == nullptr || closer <= &opener || closer >= tokens.data() + tokens.size()) return std::nullopt;
  const auto close = static_cast<std::size_t>(closer - tokens.data());
  // With the opener at 3 and the closer at 7 this is subspan(4, 3), tokens 4 to 6. Adjacent
  // delimiters give an empty span, which differs from no result.
  return tokens.subspan(open + 1, close - open - 1);
}

}  // namespace zarn::ql::parser
