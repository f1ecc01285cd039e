#pragma once
// Parse errors as values, and the error state of one parse run.
//
// A failing rule explains itself only through the alternative slot: one
// located error, the best explanation so far. add_alt_error decides which
// explanation survives: the furthest position wins; at an equal position the
// stored error stays, except that a custom error (context, internal,
// pseudo-token, nesting) gives way to an expected/found error. Backtracking
// rewinds the cursor and the secondary list, never the slot.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ql/lexer/pseudo_token.h"
#include "ql/lexer/token.h"
#include "ql/parser/kernel/grammar_rule_list.h"
#include "ql/parser/kernel/query_error_kind.h"

namespace zarn::ql::parser {

// The grammar rule a context error names; shown by its name ("ListLiteral").
enum class GrammarRule : std::uint8_t {
#define ZARN_QL_GRAMMAR_RULE_ENUMERATOR(name) name,
  ZARN_QL_GRAMMAR_RULES(ZARN_QL_GRAMMAR_RULE_ENUMERATOR)
#undef ZARN_QL_GRAMMAR_RULE_ENUMERATOR
};
inline constexpr std::size_t kGrammarRuleCount = 91;
static_assert(static_cast<int>(GrammarRule::Statement) + 1 == kGrammarRuleCount);
static_assert(static_cast<int>(GrammarRule::Where) == 22 && static_cast<int>(GrammarRule::RelationshipDetail) == 51);

std::string_view grammar_rule_name(GrammarRule rule) noexcept;

// A token range, start inclusive, end exclusive, in positions of the input
// the error was recorded on.
struct ErrorSpan {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  friend bool operator==(const ErrorSpan&, const ErrorSpan&) = default;
};

enum class ExpectedPatternKind : std::uint8_t {
  Token,          // one specific token
  Any,            // any token: the any-token matcher at the end of input
  SomethingElse,  // another token than the one found: every single-token matcher
  EndOfInput,     // the end: the end-of-input test when a token remains
};

struct ExpectedPattern {
  ExpectedPatternKind kind = ExpectedPatternKind::SomethingElse;
  Token token;  // Token kind only

  friend bool operator==(const ExpectedPattern&, const ExpectedPattern&) = default;
};

struct ParseError;

// What a plain failure expected and found. At most one expected pattern (two
// failures are never combined); none in the run driver's fallback error.
struct ExpectedFound {
  std::optional<ExpectedPattern> expected;
  std::optional<Token> found;  // absent at the end of input
  ErrorSpan span;
  friend bool operator==(const ExpectedFound&, const ExpectedFound&) = default;
};

// A context error: `inner` happened while `rule`, begun at span.start, was
// being parsed; span.end is where the cursor stood when it failed. The inner
// error is shared, never changed: the memo table and the alternative slot
// copy errors at every nesting level, and a deep copy there made an error
// deep in nested brackets cost time quadratic in the depth.
struct Wrapped {
  GrammarRule rule = GrammarRule::Query;
  ErrorSpan span;
  std::shared_ptr<const ParseError> inner;
  friend bool operator==(const Wrapped& a, const Wrapped& b);
};

// A fault of the front end, not of the query.
struct InternalError {
  QueryErrorKind kind = QueryErrorKind::ParserFailedWithEmptyErrorList;
  friend bool operator==(const InternalError&, const InternalError&) = default;
};

// A fixed expectation that replaced a rule's own failure (a missing name is
// SymbolicNameString).
struct ExpectedPseudoToken {
  PseudoToken token;
  ErrorSpan span;
  friend bool operator==(const ExpectedPseudoToken&, const ExpectedPseudoToken&) = default;
};

// The query nests deeper than the parser allows; span is the token where the
// limit was reached. A run that records it fails whatever else happens.
struct NestingTooDeep {
  ErrorSpan span;
  std::size_t limit = 0;
  friend bool operator==(const NestingTooDeep&, const NestingTooDeep&) = default;
};

// "query nests too deeply: more than <limit> levels"
std::string nesting_too_deep_message(std::size_t limit);

struct ParseError {
  std::variant<ExpectedFound, Wrapped, InternalError, ExpectedPseudoToken, NestingTooDeep> v;

  bool is_expected_found() const noexcept { return v.index() == 0; }
  bool is_custom() const noexcept { return !is_expected_found(); }
  template <class T> const T* as() const noexcept { return std::get_if<T>(&v); }
  friend bool operator==(const ParseError&, const ParseError&) = default;
};

inline bool operator==(const Wrapped& a, const Wrapped& b) {
  return a.rule == b.rule && a.span == b.span && (a.inner == b.inner || *a.inner == *b.inner);
}

struct LocatedParseError {
  ParseError error;
  std::uint64_t position = 0;
  friend bool operator==(const LocatedParseError&, const LocatedParseError&) = default;
};

// The survivor when two errors meet at one position: newer only when older is
// custom and newer is expected/found.
ParseError merge_parse_errors(ParseError older, ParseError newer);

// A context error owning inner.
ParseError new_parse_error(GrammarRule rule, std::uint64_t start, std::uint64_t end, ParseError inner);

// Error state of one (sub-)input: secondary errors and the alternative slot.
class ParseErrorState {
 public:
  // The slot rule (see the top of this file).
  void add_alt_error(std::uint64_t position, ParseError error);
  // Whether add_alt_error(position, e) would change the slot, for an error e
  // that is custom or not: lets callers skip building errors that lose.
  bool accepts(std::uint64_t position, bool custom) const noexcept { return slot_accepts(alt_, position, custom); }
  // The same test against a slot content held elsewhere.
  static bool slot_accepts(const std::optional<LocatedParseError>& slot, std::uint64_t position, bool custom) noexcept {
    return !slot || slot->position < position || (slot->position == position && !custom && slot->error.is_custom());
  }
  // add_alt_error(position, ExpectedFound{pattern, found, span}), building the
  // error only when it can survive. found points into the token sequence.
  void add_alt_expected_found(std::uint64_t position, ExpectedPattern pattern, const Token* found,
                              ErrorSpan span);

  std::optional<LocatedParseError>& alt() noexcept { return alt_; }
  const std::optional<LocatedParseError>& alt() const noexcept { return alt_; }
  std::optional<LocatedParseError> take_alt() noexcept;
  void put_alt(std::optional<LocatedParseError> alt) noexcept { alt_ = std::move(alt); }

  std::vector<LocatedParseError>& secondary() noexcept { return secondary_; }
  const std::vector<LocatedParseError>& secondary() const noexcept { return secondary_; }
  void add_secondary(std::uint64_t position, ParseError error);
  // Truncates the secondary list to saved_length (nothing if it is shorter).
  void rewind_errors(std::size_t saved_length) noexcept {
    if (secondary_.size() > saved_length) {
      secondary_.erase(secondary_.begin() + static_cast<std::ptrdiff_t>(saved_length), secondary_.end());
    }
  }

 private:
  std::vector<LocatedParseError> secondary_;
  std::optional<LocatedParseError> alt_;
};

// ---- expected-pattern ids of diagnostic messages ------------------------------

// 0 to 35 a punctuation kind, 36 to 91 a grammar label, 93 a keyword whose id
// is in bits 32 to 47.
using ExpectedPatternId = std::uint64_t;
inline constexpr ExpectedPatternId kKeywordPatternTag = 93;
constexpr ExpectedPatternId keyword_pattern_id(KeywordId id) noexcept {
  return kKeywordPatternTag | (static_cast<ExpectedPatternId>(id) << 32);
}
// The label text of 36 to 91 ("Query Clause" for 36); "" outside.
std::string_view grammar_label_text(ExpectedPatternId id) noexcept;
// Appends the display text of id: "{" for 31, "Query Clause" for 36, "MATCH"
// for the keyword form of MATCH. Unknown ids append nothing.
void write_pattern_label(ExpectedPatternId id, std::string& sink);
// The same display text as a string.
std::string pattern_label(ExpectedPatternId id);

}  // namespace zarn::ql::parser
