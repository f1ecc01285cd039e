#pragma once
// Single-token matchers: the leaves of the token grammar. Each looks at the
// token at the cursor; when its test accepts it, the token is consumed and
// nothing is recorded; otherwise nothing is consumed and one expected/found
// error [SomethingElse] is offered at that token (found = the token, span
// (p, p + 1)), or at the end of input (no token, span (n, n)). Matchers
// return true when they matched (a check-mode rule), the value matchers an
// optional value (an emit-mode rule); either can be passed to combinators.

#include <cstdint>
#include <optional>
#include <string>

#include "ql/lexer/token.h"
#include "ql/parser/kernel/cursor.h"

namespace zarn::ql::parser {

// Whitespace conditions on a token's flags. The flags are also set at the
// start and end of the text, so Before is met by the text's start.
enum class Spacing : std::uint8_t {
  Any,       // flags not looked at
  Before,    // space_before
  After,     // space_after
  Both,      // space_before and space_after
  NoBefore,  // not space_before
  NoAfter,   // not space_after
  None,      // neither
};
bool spacing_holds(const Token& token, Spacing spacing) noexcept;

// The matcher step around any test: test(const Token&) -> bool.
template <class Test>
bool match_token(Cursor& in, Test&& test) {
  const Token* t = in.peek();
  if (t != nullptr && test(*t)) {
    in.advance();
    return true;
  }
  in.add_alt_expected_found(ExpectedPatternKind::SomethingElse);
  return false;
}

// The matcher step around a selector: select(const Token&) -> std::optional<V>.
template <class Select>
auto match_value(Cursor& in, Select&& select) -> decltype(select(std::declval<const Token&>())) {
  if (const Token* t = in.peek()) {
    if (auto v = select(*t)) {
      in.advance();
      return v;
    }
  }
  in.add_alt_expected_found(ExpectedPatternKind::SomethingElse);
  return std::nullopt;
}

struct KeywordMatcher {
  KeywordId id;
  Spacing spacing = Spacing::Any;
  bool accepts(const Token& t) const noexcept { return t.is_keyword(id) && spacing_holds(t, spacing); }
  bool operator()(Cursor& in) const {
    return match_token(in, [this](const Token& t) { return accepts(t); });
  }
};

struct PunctMatcher {
  PunctKind kind;
  PunctKind also;  // a second accepted kind (= kind when there is none)
  Spacing spacing = Spacing::Any;
  bool accepts(const Token& t) const noexcept {
    return t.kind() == TokenKind::Punctuation && (t.punct_kind() == kind || t.punct_kind() == also) &&
           spacing_holds(t, spacing);
  }
  bool operator()(Cursor& in) const {
    return match_token(in, [this](const Token& t) { return accepts(t); });
  }
};

// Keywords without a spacing condition.
inline constexpr KeywordMatcher expect_kw_all{KeywordId::All};
inline constexpr KeywordMatcher expect_kw_any{KeywordId::Any};
inline constexpr KeywordMatcher expect_kw_as{KeywordId::As};
inline constexpr KeywordMatcher expect_kw_bool{KeywordId::Bool};
inline constexpr KeywordMatcher expect_kw_boolean{KeywordId::Boolean};
inline constexpr KeywordMatcher expect_kw_call{KeywordId::Call};
inline constexpr KeywordMatcher expect_kw_case{KeywordId::Case};
inline constexpr KeywordMatcher expect_kw_constraint{KeywordId::Constraint};
inline constexpr KeywordMatcher expect_kw_count{KeywordId::Count};
inline constexpr KeywordMatcher expect_kw_create{KeywordId::Create};
inline constexpr KeywordMatcher expect_kw_current{KeywordId::Current};
inline constexpr KeywordMatcher expect_kw_database{KeywordId::Database};
inline constexpr KeywordMatcher expect_kw_date{KeywordId::Date};
inline constexpr KeywordMatcher expect_kw_datetime{KeywordId::Datetime};
inline constexpr KeywordMatcher expect_kw_delete{KeywordId::Delete};
inline constexpr KeywordMatcher expect_kw_drop{KeywordId::Drop};
inline constexpr KeywordMatcher expect_kw_duration{KeywordId::Duration};
inline constexpr KeywordMatcher expect_kw_each{KeywordId::Each};
inline constexpr KeywordMatcher expect_kw_edge{KeywordId::Edge};
inline constexpr KeywordMatcher expect_kw_else{KeywordId::Else};
inline constexpr KeywordMatcher expect_kw_end{KeywordId::End};
inline constexpr KeywordMatcher expect_kw_exists{KeywordId::Exists};
inline constexpr KeywordMatcher expect_kw_float{KeywordId::Float};
inline constexpr KeywordMatcher expect_kw_fulltext{KeywordId::Fulltext};
inline constexpr KeywordMatcher expect_kw_graph{KeywordId::Graph};
inline constexpr KeywordMatcher expect_kw_if{KeywordId::If};
inline constexpr KeywordMatcher expect_kw_index{KeywordId::Index};
inline constexpr KeywordMatcher expect_kw_int{KeywordId::Int};
inline constexpr KeywordMatcher expect_kw_integer{KeywordId::Integer};
inline constexpr KeywordMatcher expect_kw_is{KeywordId::Is};
inline constexpr KeywordMatcher expect_kw_key{KeywordId::Key};
inline constexpr KeywordMatcher expect_kw_local{KeywordId::Local};
inline constexpr KeywordMatcher expect_kw_map{KeywordId::Map};
inline constexpr KeywordMatcher expect_kw_match{KeywordId::Match};
inline constexpr KeywordMatcher expect_kw_merge{KeywordId::Merge};
inline constexpr KeywordMatcher expect_kw_node{KeywordId::Node};
inline constexpr KeywordMatcher expect_kw_not{KeywordId::Not};
inline constexpr KeywordMatcher expect_kw_nothing{KeywordId::Nothing};
inline constexpr KeywordMatcher expect_kw_null{KeywordId::Null};
inline constexpr KeywordMatcher expect_kw_on{KeywordId::On};
inline constexpr KeywordMatcher expect_kw_options{KeywordId::Options};
inline constexpr KeywordMatcher expect_kw_order{KeywordId::Order};
inline constexpr KeywordMatcher expect_kw_path{KeywordId::Path};
inline constexpr KeywordMatcher expect_kw_paths{KeywordId::Paths};
inline constexpr KeywordMatcher expect_kw_point{KeywordId::Point};
inline constexpr KeywordMatcher expect_kw_property{KeywordId::Property};
inline constexpr KeywordMatcher expect_kw_rel{KeywordId::Rel};
inline constexpr KeywordMatcher expect_kw_relationship{KeywordId::Relationship};
inline constexpr KeywordMatcher expect_kw_remove{KeywordId::Remove};
inline constexpr KeywordMatcher expect_kw_require{KeywordId::Require};
inline constexpr KeywordMatcher expect_kw_return{KeywordId::Return};
inline constexpr KeywordMatcher expect_kw_set{KeywordId::Set};
inline constexpr KeywordMatcher expect_kw_show{KeywordId::Show};
inline constexpr KeywordMatcher expect_kw_signed{KeywordId::Signed};
inline constexpr KeywordMatcher expect_kw_string{KeywordId::String};
inline constexpr KeywordMatcher expect_kw_then{KeywordId::Then};
inline constexpr KeywordMatcher expect_kw_time{KeywordId::Time};
inline constexpr KeywordMatcher expect_kw_timestamp{KeywordId::Timestamp};
inline constexpr KeywordMatcher expect_kw_timezone{KeywordId::Timezone};
inline constexpr KeywordMatcher expect_kw_union{KeywordId::Union};
inline constexpr KeywordMatcher expect_kw_unique{KeywordId::Unique};
inline constexpr KeywordMatcher expect_kw_unwind{KeywordId::Unwind};
inline constexpr KeywordMatcher expect_kw_value{KeywordId::Value};
inline constexpr KeywordMatcher expect_kw_varchar{KeywordId::Varchar};
inline constexpr KeywordMatcher expect_kw_vector{KeywordId::Vector};
inline constexpr KeywordMatcher expect_kw_vertex{KeywordId::Vertex};
inline constexpr KeywordMatcher expect_kw_when{KeywordId::When};
inline constexpr KeywordMatcher expect_kw_where{KeywordId::Where};
inline constexpr KeywordMatcher expect_kw_with{KeywordId::With};
inline constexpr KeywordMatcher expect_kw_without{KeywordId::Without};
inline constexpr KeywordMatcher expect_kw_yield{KeywordId::Yield};
inline constexpr KeywordMatcher expect_kw_zone{KeywordId::Zone};
inline constexpr KeywordMatcher expect_kw_zoned{KeywordId::Zoned};

// With a spacing condition, and the names known only as _filtered.
inline constexpr KeywordMatcher expect_kw_and_space_both{KeywordId::And, Spacing::Both};
inline constexpr KeywordMatcher expect_kw_as_space_both{KeywordId::As, Spacing::Both};
inline constexpr KeywordMatcher expect_kw_by_space_both{KeywordId::By, Spacing::Both};
inline constexpr KeywordMatcher expect_kw_call_space_after{KeywordId::Call, Spacing::After};
inline constexpr KeywordMatcher expect_kw_contains_space_before{KeywordId::Contains, Spacing::Before};
inline constexpr KeywordMatcher expect_kw_create_space_both{KeywordId::Create, Spacing::Both};
inline constexpr KeywordMatcher expect_kw_distinct_space_after{KeywordId::Distinct, Spacing::After};
inline constexpr KeywordMatcher expect_kw_ends_space_both{KeywordId::Ends, Spacing::Both};
inline constexpr KeywordMatcher expect_kw_in_space_both{KeywordId::In, Spacing::Both};
inline constexpr KeywordMatcher expect_kw_is_space_both{KeywordId::Is, Spacing::Both};
inline constexpr KeywordMatcher expect_kw_limit_space_after{KeywordId::Limit, Spacing::After};
inline constexpr KeywordMatcher expect_kw_match_space_both{KeywordId::Match, Spacing::Both};
inline constexpr KeywordMatcher expect_kw_not_space_after{KeywordId::Not, Spacing::After};
inline constexpr KeywordMatcher expect_kw_on_space_after{KeywordId::On, Spacing::After};
inline constexpr KeywordMatcher expect_kw_or_space_both{KeywordId::Or, Spacing::Both};
inline constexpr KeywordMatcher expect_kw_skip_space_after{KeywordId::Skip, Spacing::After};
inline constexpr KeywordMatcher expect_kw_starts_space_both{KeywordId::Starts, Spacing::Both};
inline constexpr KeywordMatcher expect_kw_union_space_after{KeywordId::Union, Spacing::After};
inline constexpr KeywordMatcher expect_kw_xor_space_both{KeywordId::Xor, Spacing::Both};
inline constexpr KeywordMatcher expect_kw_yield_space_after{KeywordId::Yield, Spacing::After};
inline constexpr KeywordMatcher expect_kw_exists_filtered{KeywordId::Exists, Spacing::Any};
inline constexpr KeywordMatcher expect_kw_for_filtered{KeywordId::For, Spacing::Any};
inline constexpr KeywordMatcher expect_kw_in_filtered{KeywordId::In, Spacing::Any};
inline constexpr KeywordMatcher expect_kw_or_filtered{KeywordId::Or, Spacing::Any};
inline constexpr KeywordMatcher expect_kw_replace_filtered{KeywordId::Replace, Spacing::Any};
inline constexpr KeywordMatcher expect_kw_yield_space_before{KeywordId::Yield, Spacing::Before};

// Punctuation. expect_dash, expect_arrow_head_left and expect_arrow_head_right
// also take the look-alike kind; the _filtered names are the same tests.
inline constexpr PunctMatcher expect_less_than_greater_than{PunctKind::LessThanGreaterThan, PunctKind::LessThanGreaterThan, Spacing::Any};
inline constexpr PunctMatcher expect_less_than_equal{PunctKind::LessThanEqual, PunctKind::LessThanEqual, Spacing::Any};
inline constexpr PunctMatcher expect_less_than{PunctKind::LessThan, PunctKind::LessThan, Spacing::Any};
inline constexpr PunctMatcher expect_greater_than_equal{PunctKind::GreaterThanEqual, PunctKind::GreaterThanEqual, Spacing::Any};
inline constexpr PunctMatcher expect_greater_than{PunctKind::GreaterThan, PunctKind::GreaterThan, Spacing::Any};
inline constexpr PunctMatcher expect_equal{PunctKind::Equal, PunctKind::Equal, Spacing::Any};
inline constexpr PunctMatcher expect_plus_equal{PunctKind::PlusEqual, PunctKind::PlusEqual, Spacing::Any};
inline constexpr PunctMatcher expect_plus{PunctKind::Plus, PunctKind::Plus, Spacing::Any};
inline constexpr PunctMatcher expect_minus{PunctKind::Minus, PunctKind::Minus, Spacing::Any};
inline constexpr PunctMatcher expect_asterisk{PunctKind::Asterisk, PunctKind::Asterisk, Spacing::Any};
inline constexpr PunctMatcher expect_slash{PunctKind::Slash, PunctKind::Slash, Spacing::Any};
inline constexpr PunctMatcher expect_caret_filtered{PunctKind::Caret, PunctKind::Caret, Spacing::Any};
inline constexpr PunctMatcher expect_percent{PunctKind::Percent, PunctKind::Percent, Spacing::Any};
inline constexpr PunctMatcher expect_exclamation{PunctKind::Exclamation, PunctKind::Exclamation, Spacing::Any};
inline constexpr PunctMatcher expect_bar{PunctKind::Bar, PunctKind::Bar, Spacing::Any};
inline constexpr PunctMatcher expect_dot{PunctKind::Dot, PunctKind::Dot, Spacing::Any};
inline constexpr PunctMatcher expect_dot_no_space_before{PunctKind::Dot, PunctKind::Dot, Spacing::NoBefore};
inline constexpr PunctMatcher expect_dot_no_space_after{PunctKind::Dot, PunctKind::Dot, Spacing::NoAfter};
inline constexpr PunctMatcher expect_dot_no_space{PunctKind::Dot, PunctKind::Dot, Spacing::None};
inline constexpr PunctMatcher expect_comma{PunctKind::Comma, PunctKind::Comma, Spacing::Any};
inline constexpr PunctMatcher expect_colon{PunctKind::Colon, PunctKind::Colon, Spacing::Any};
inline constexpr PunctMatcher expect_coloncolon{PunctKind::ColonColon, PunctKind::ColonColon, Spacing::Any};
inline constexpr PunctMatcher expect_semicolon{PunctKind::SemiColon, PunctKind::SemiColon, Spacing::Any};
inline constexpr PunctMatcher expect_dollar_no_space_after{PunctKind::Dollar, PunctKind::Dollar, Spacing::NoAfter};
inline constexpr PunctMatcher expect_lparen{PunctKind::LParen, PunctKind::LParen, Spacing::Any};
inline constexpr PunctMatcher expect_rparen{PunctKind::RParen, PunctKind::RParen, Spacing::Any};
inline constexpr PunctMatcher expect_dash{PunctKind::Minus, PunctKind::ArrowLine, Spacing::Any};
inline constexpr PunctMatcher expect_arrow_head_right{PunctKind::GreaterThan, PunctKind::ArrowHeadRight, Spacing::Any};
inline constexpr PunctMatcher expect_arrow_head_left{PunctKind::LessThan, PunctKind::ArrowHeadLeft, Spacing::Any};
inline constexpr PunctMatcher expect_comma_filtered{PunctKind::Comma, PunctKind::Comma, Spacing::Any};
inline constexpr PunctMatcher expect_dot_filtered{PunctKind::Dot, PunctKind::Dot, Spacing::Any};
inline constexpr PunctMatcher expect_semicolon_filtered{PunctKind::SemiColon, PunctKind::SemiColon, Spacing::Any};
inline constexpr PunctMatcher expect_lparen_filtered{PunctKind::LParen, PunctKind::LParen, Spacing::Any};
inline constexpr PunctMatcher expect_rparen_filtered{PunctKind::RParen, PunctKind::RParen, Spacing::Any};

// ---- value matchers (each with a check twin where the grammar needs one) ----

// An Identifier token (plain or backquoted): its text. Keywords are rejected.
std::optional<std::string> expect_identifier(Cursor& in);
bool expect_identifier_check(Cursor& in);

// A name: an Identifier's text, or any Keyword's word as written.
std::optional<std::string> expect_ident_or_keyword_text(Cursor& in);
bool expect_ident_or_keyword_text_check(Cursor& in);
inline std::optional<std::string> expect_word_text(Cursor& in) { return expect_ident_or_keyword_text(in); }

// After "$": an Identifier's text, a Keyword as written, or a decimal Integer
// literal written back in decimal digits («$1»); «$0x1» is not a parameter.
std::optional<std::string> expect_parameter_name(Cursor& in);

// Any Literal token's value; TRUE, FALSE and NULL keywords as Boolean/Null.
std::optional<LiteralValue> expect_literal(Cursor& in);

// The value of an index option: a String or Integer literal, TRUE or FALSE.
struct OptionScalar {
  enum class Kind : std::uint8_t { String, Integer, Boolean };
  Kind kind = Kind::String;
  std::string text;            // String
  std::uint64_t integer = 0;   // Integer
  bool boolean = false;        // Boolean
  friend bool operator==(const OptionScalar&, const OptionScalar&) = default;
};
std::optional<OptionScalar> expect_literal_no_null(Cursor& in);

// The value of a PRAGMA: an Identifier (Word), an Integer or a String
// literal. An integer may carry a sign written directly before it (-2000),
// taking two tokens; a sign followed by anything else matches nothing.
struct RawPragmaValue {
  enum class Kind : std::uint8_t { Word, Integer, Text };
  Kind kind = Kind::Word;
  std::string text;           // Word, Text
  std::uint64_t integer = 0;  // Integer: the magnitude
  bool negative = false;      // Integer written with "-"
  friend bool operator==(const RawPragmaValue&, const RawPragmaValue&) = default;
};
std::optional<RawPragmaValue> expect_pragma_value(Cursor& in);

// ASC/ASCENDING (Asc) or DESC/DESCENDING (Desc); numbered as the syntax
// tree's SortOrder.
enum class SortDirection : std::uint8_t { Asc = 0, Desc = 1 };
std::optional<SortDirection> expect_sort_direction(Cursor& in);

// Any Punctuation token: its mark and group fields.
struct PunctRecord {
  Punct punct;
  GroupRole group_role = GroupRole::Ungrouped;
  std::uint32_t group_id = 0;
  friend bool operator==(const PunctRecord&, const PunctRecord&) = default;
};
std::optional<PunctRecord> expect_any_punct(Cursor& in);

// Any token (a copy). Fails only at the end of input, recording [Any] with no
// found token and the span (n, n).
std::optional<Token> expect_any_token(Cursor& in);
bool expect_any_token_check(Cursor& in);
inline bool expect_any_token_check_alt(Cursor& in) { return expect_any_token_check(in); }

}  // namespace zarn::ql::parser
