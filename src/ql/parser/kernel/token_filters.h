#pragma once
// Token filters: small tests of one token that the grammar hands to
// match_token / match_value (matchers.h), plus the extension-word and group
// delimiter matchers that read their token through the cursor.
//   match_value(in, select_keyword_limit_order_skip)   // optional<KeywordId>
//   match_token(in, reject_clause_keyword)             // any token but a clause keyword

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ql/lexer/token.h"
#include "ql/parser/kernel/cursor.h"

namespace zarn::ql::parser {

// ---- keyword selectors: the KeywordId when the token is one of the words ----

struct KeywordSetSelector {
  std::span<const KeywordId> ids;
  bool space_after_required = false;
  bool accepts(const Token& t) const noexcept;
  std::optional<KeywordId> operator()(const Token& t) const noexcept {
    return accepts(t) ? std::optional<KeywordId>(t.keyword()) : std::nullopt;
  }
};

namespace detail {
inline constexpr KeywordId kAll[] = {KeywordId::All};
inline constexpr KeywordId kAs[] = {KeywordId::As};
inline constexpr KeywordId kBy[] = {KeywordId::By};
inline constexpr KeywordId kCase[] = {KeywordId::Case};
inline constexpr KeywordId kConstraint[] = {KeywordId::Constraint};
inline constexpr KeywordId kCount[] = {KeywordId::Count};
inline constexpr KeywordId kCreate[] = {KeywordId::Create};
inline constexpr KeywordId kDelete[] = {KeywordId::Delete};
inline constexpr KeywordId kDetach[] = {KeywordId::Detach};
inline constexpr KeywordId kDistinct[] = {KeywordId::Distinct};
inline constexpr KeywordId kDrop[] = {KeywordId::Drop};
inline constexpr KeywordId kElse[] = {KeywordId::Else};
inline constexpr KeywordId kEnd[] = {KeywordId::End};
inline constexpr KeywordId kIndex[] = {KeywordId::Index};
inline constexpr KeywordId kMatch[] = {KeywordId::Match};
inline constexpr KeywordId kMerge[] = {KeywordId::Merge};
inline constexpr KeywordId kNot[] = {KeywordId::Not};
inline constexpr KeywordId kOn[] = {KeywordId::On};
inline constexpr KeywordId kOptional[] = {KeywordId::Optional};
inline constexpr KeywordId kOr[] = {KeywordId::Or};
inline constexpr KeywordId kOrder[] = {KeywordId::Order};
inline constexpr KeywordId kRemove[] = {KeywordId::Remove};
inline constexpr KeywordId kReplace[] = {KeywordId::Replace};
inline constexpr KeywordId kSet[] = {KeywordId::Set};
inline constexpr KeywordId kThen[] = {KeywordId::Then};
inline constexpr KeywordId kUnion[] = {KeywordId::Union};
inline constexpr KeywordId kWhen[] = {KeywordId::When};
inline constexpr KeywordId kLimitOrderSkip[] = {KeywordId::Limit, KeywordId::Order, KeywordId::Skip};
inline constexpr KeywordId kSortDirection[] = {KeywordId::Asc, KeywordId::Ascending, KeywordId::Desc,
                                               KeywordId::Descending};
inline constexpr KeywordId kMatchOrCreate[] = {KeywordId::Match, KeywordId::Create};
inline constexpr KeywordId kQuantifier[] = {KeywordId::All, KeywordId::Any, KeywordId::None, KeywordId::Single};
inline constexpr KeywordId kClause[] = {KeywordId::Call,     KeywordId::Create, KeywordId::Delete, KeywordId::Detach,
                                        KeywordId::Match,    KeywordId::Merge,  KeywordId::Optional,
                                        KeywordId::Remove,   KeywordId::Return, KeywordId::Set,
                                        KeywordId::Unwind,   KeywordId::With};
inline constexpr KeywordId kClauseNoCreate[] = {KeywordId::Call,   KeywordId::Delete,   KeywordId::Detach,
                                                KeywordId::Match,  KeywordId::Merge,    KeywordId::Optional,
                                                KeywordId::Remove, KeywordId::Return,   KeywordId::Set,
                                                KeywordId::Unwind, KeywordId::With};
inline constexpr KeywordId kYield[] = {KeywordId::Yield};
inline constexpr KeywordId kWhere[] = {KeywordId::Where};
}  // namespace detail

inline constexpr KeywordSetSelector select_keyword_all{detail::kAll};
inline constexpr KeywordSetSelector select_keyword_as{detail::kAs};
inline constexpr KeywordSetSelector select_keyword_by{detail::kBy};
inline constexpr KeywordSetSelector select_keyword_case{detail::kCase};
inline constexpr KeywordSetSelector select_keyword_constraint{detail::kConstraint};
inline constexpr KeywordSetSelector select_keyword_count{detail::kCount};
inline constexpr KeywordSetSelector select_keyword_create{detail::kCreate};
inline constexpr KeywordSetSelector select_keyword_delete{detail::kDelete};
inline constexpr KeywordSetSelector select_keyword_detach{detail::kDetach};
inline constexpr KeywordSetSelector select_keyword_distinct{detail::kDistinct};
inline constexpr KeywordSetSelector select_keyword_drop{detail::kDrop};
inline constexpr KeywordSetSelector select_keyword_else{detail::kElse};
inline constexpr KeywordSetSelector select_keyword_end{detail::kEnd};
inline constexpr KeywordSetSelector select_keyword_index{detail::kIndex};
inline constexpr KeywordSetSelector select_keyword_match{detail::kMatch};
inline constexpr KeywordSetSelector select_keyword_merge{detail::kMerge};
inline constexpr KeywordSetSelector select_keyword_not{detail::kNot};
inline constexpr KeywordSetSelector select_keyword_on{detail::kOn};
inline constexpr KeywordSetSelector select_keyword_optional{detail::kOptional};
inline constexpr KeywordSetSelector select_keyword_or{detail::kOr};
inline constexpr KeywordSetSelector select_keyword_order{detail::kOrder};
inline constexpr KeywordSetSelector select_keyword_remove{detail::kRemove};
inline constexpr KeywordSetSelector select_keyword_replace{detail::kReplace};
inline constexpr KeywordSetSelector select_keyword_set{detail::kSet};
inline constexpr KeywordSetSelector select_keyword_then{detail::kThen};
inline constexpr KeywordSetSelector select_keyword_union{detail::kUnion};
inline constexpr KeywordSetSelector select_keyword_when{detail::kWhen};
inline constexpr KeywordSetSelector select_keyword_limit_order_skip{detail::kLimitOrderSkip};
inline constexpr KeywordSetSelector select_sort_direction{detail::kSortDirection};
inline constexpr KeywordSetSelector select_keyword_match_or_create{detail::kMatchOrCreate};
inline constexpr KeywordSetSelector select_quantifier_keyword{detail::kQuantifier};
inline constexpr KeywordSetSelector select_clause_keyword{detail::kClause};
inline constexpr KeywordSetSelector select_clause_keyword_no_create{detail::kClauseNoCreate};
inline constexpr KeywordSetSelector select_keyword_union_flagged{detail::kUnion, true};

// 0 for ASC/ASCENDING, 1 for DESC/DESCENDING, 2 for any other token.
std::uint8_t classify_sort_direction(const Token& t) noexcept;
// ALL, ANY, NONE, SINGLE give 0, 1, 2, 3; any other token none.
std::optional<std::uint8_t> quantifier_kind_of_token(const Token& t) noexcept;

// ---- predicates ----------------------------------------------------------------

struct PunctPredicate {
  PunctKind kind;
  bool operator()(const Token& t) const noexcept { return t.is_punct(kind); }
};
inline constexpr PunctPredicate select_punct_asterisk{PunctKind::Asterisk};
inline constexpr PunctPredicate select_punct_comma{PunctKind::Comma};
inline constexpr PunctPredicate select_punct_dot{PunctKind::Dot};
inline constexpr PunctPredicate select_punct_semicolon{PunctKind::SemiColon};
inline constexpr PunctPredicate select_punct_lparen{PunctKind::LParen};
inline constexpr PunctPredicate select_punct_rparen{PunctKind::RParen};
inline constexpr PunctPredicate select_punct_caret{PunctKind::Caret};

// Keyword predicates: the keyword, with both flags set (spaced) or the
// space-after flag set where the name says so.
struct KeywordPredicate {
  KeywordId id;
  bool space_before = false;
  bool space_after = false;
  bool operator()(const Token& t) const noexcept {
    return t.is_keyword(id) && (!space_before || t.space_before()) && (!space_after || t.space_after());
  }
};
inline constexpr KeywordPredicate is_keyword_and_spaced{KeywordId::And, true, true};
inline constexpr KeywordPredicate is_keyword_xor_spaced{KeywordId::Xor, true, true};
inline constexpr KeywordPredicate is_keyword_or_spaced{KeywordId::Or, true, true};
inline constexpr KeywordPredicate is_keyword_not{KeywordId::Not};
inline constexpr KeywordPredicate is_keyword_in{KeywordId::In};
inline constexpr KeywordPredicate is_keyword_distinct_b{KeywordId::Distinct};
inline constexpr KeywordPredicate is_keyword_distinct{KeywordId::Distinct, false, true};
inline constexpr KeywordPredicate is_keyword_exists{KeywordId::Exists};
inline constexpr KeywordPredicate is_keyword_optional_spaced_after{KeywordId::Optional, false, true};
inline constexpr KeywordPredicate is_keyword_detach_spaced_after{KeywordId::Detach, false, true};
inline constexpr KeywordPredicate is_keyword_or{KeywordId::Or};
inline constexpr KeywordPredicate is_keyword_replace{KeywordId::Replace};
inline constexpr KeywordPredicate is_keyword_for{KeywordId::For};

// ---- reject filters: any token except the listed ones ----------------------------

struct RejectFilter {
  std::span<const KeywordId> keywords;
  std::optional<PunctKind> punct;
  bool operator()(const Token& t) const noexcept;  // true when the token passes
};
inline constexpr RejectFilter reject_keyword_limit_order_skip{detail::kLimitOrderSkip, std::nullopt};
inline constexpr RejectFilter reject_keyword_as{detail::kAs, std::nullopt};
inline constexpr RejectFilter reject_punct_comma{{}, PunctKind::Comma};
inline constexpr RejectFilter reject_sort_direction{detail::kSortDirection, std::nullopt};
inline constexpr RejectFilter reject_punct_colon{{}, PunctKind::Colon};
inline constexpr RejectFilter reject_keyword_yield{detail::kYield, std::nullopt};
inline constexpr RejectFilter reject_keyword_where{detail::kWhere, std::nullopt};
inline constexpr RejectFilter reject_clause_keyword{detail::kClause, std::nullopt};
inline constexpr RejectFilter reject_punct_dot{{}, PunctKind::Dot};
inline constexpr RejectFilter reject_keyword_union{detail::kUnion, std::nullopt};
inline constexpr RejectFilter reject_punct_semicolon{{}, PunctKind::SemiColon};

// ---- values -----------------------------------------------------------------------

// A literal's value; TRUE/FALSE/NULL keywords as Boolean/Null.
std::optional<LiteralValue> select_literal_value(const Token& t);
// An integer literal's value.
std::optional<std::uint64_t> select_integer_literal(const Token& t) noexcept;
// Identifier text, or a keyword as written.
std::optional<std::string> ident_or_keyword_text(const Token& t);
// ident_or_keyword_text, or a decimal integer literal in decimal digits.
std::optional<std::string> parameter_name_text(const Token& t);
// An identifier's text.
std::optional<std::string> map_token_string(const Token& t);
// Whether the token is the punctuation `p` (the look-alike kinds also compare
// the character written).
bool punct_equals(const Token& t, Punct p) noexcept;
// The group id of an opener (of kind `kind`, for the _of form), else 0.
std::uint32_t select_punct_group_id(const Token& t) noexcept;
std::uint32_t select_punct_group_id_of(const Token& t, PunctKind kind) noexcept;

// ---- extension words -----------------------------------------------------------

// True when the full Unicode upper case of text equals word («ß» is "SS").
bool word_matches(std::string_view text, std::string_view word);

// An identifier whose upper case is `word` (the words the keyword table does
// not hold). Yields the text as written. A non-identifier fails as any
// matcher does; an identifier with another text fails with IdentAsKeyword
// (word) over that token, at its position, consuming nothing.
struct WordMatcher {
  std::string_view word;
  std::optional<std::string> operator()(Cursor& in) const;
};
inline constexpr WordMatcher word_shape{"SHAPE"};
inline constexpr WordMatcher word_explain{"EXPLAIN"};
inline constexpr WordMatcher word_analyze{"ANALYZE"};
inline constexpr WordMatcher word_pragma{"PRAGMA"};
inline constexpr WordMatcher word_vacuum{"VACUUM"};
inline constexpr WordMatcher word_migrate{"MIGRATE"};

// ---- group delimiters --------------------------------------------------------------

// The opener `opener` (LParen, LBracket, LCurly): yields its group id. Another
// punctuation token fails with the pseudo-token Punct(opener) over it; a
// non-punctuation token or the end fails as a matcher; an opener the token
// pass did not pair is an internal fault (PunctGroupDelimiterInfoMissing).
std::optional<std::uint32_t> expect_open_group(Cursor& in, PunctKind opener);
// The closer of group `group_id` (usually read from the context). Another
// punctuation fails with Punct(closer); a closer of another group with
// GroupEndDelimiter(closer, group_id); both over the token, at its position.
bool expect_close_group(Cursor& in, PunctKind closer, std::uint32_t group_id);
// The tokens strictly between the opener at position `open` and its partner,
// or none when the token there is not a paired opener.
std::optional<std::span<const Token>> group_inner_tokens(const Cursor& in, std::size_t open);

}  // namespace zarn::ql::parser
