/*
 * Keeps the failure worth reporting while a parse tries alternatives, and turns rules and expected
 * patterns into text. ParseErrorState has one slot, to which matchers and combinators offer
 * errors, and a separate list of secondary errors. An offer must pass accepts before it touches
 * the slot. take_alt empties the slot, which lets memoised run a rule in isolation and merge its
 * error back afterwards.
 */
#include "ql/parser/kernel/parse_error.h"

#include <array>

#include <fmt/format.h>

namespace zarn::ql::parser {
namespace {

// Filled in the order of the macro list, so a rule's enum value must equal its place there.
constexpr std::array<std::string_view, kGrammarRuleCount> kGrammarRuleNames = {
#define ZARN_QL_GRAMMAR_RULE_NAME(name) #name,
    ZARN_QL_GRAMMAR_RULES(ZARN_QL_GRAMMAR_RULE_NAME)
#undef ZARN_QL_GRAMMAR_RULE_NAME
};

// Texts of the grammar labels 36 to 91.
constexpr std::array<std::string_view, 56> kLabelTexts = {
    "Query Clause",
    "ALL | ANY | NONE | SINGLE",
    "FOR",
    "ORDER BY",
    "ORDER BY Clause",
    "Relationship Pattern",
    "MATCH or CREATE",
    "Infix Operator",
    "STARTS WITH",
    "ENDS WITH",
    "IS NOT",
    "UNION ALL",
    "Integer",
    "Function Argument",
    "Function Arguments",
    "Function Name",
    "Expression",
    "Key",
    "Value",
    "Variable Name",
    "Predicate Expression",
    "GraphPattern",
    "GraphMatchPattern",
    "Variable Name or Node Labels or Properties",
    "Node Labels or Properties",
    "Label",
    "Projection",
    "Projection Item",
    "Projection Item or *",
    "Node Pattern",
    "Identifier",
    "ProcedureInvocation",
    "Variable or Property (e.g. 'foo' or 'foo.bar')",
    "NULL or NOT NULL",
    "Query",
    "Range",
    "Properties",
    "Labels",
    "Standalone Call",
    "MATCH Clause",
    "UNWIND Clause",
    "CALL Clause",
    "CREATE Clause",
    "MERGE Clause",
    "WHERE Clause",
    "SET Clause",
    "DELETE Clause",
    "REMOVE Clause",
    "WITH Clause",
    "RETURN Clause",
    "WHERE Predicate",
    "YIELD *",
    "YIELD Items",
    "SKIP Clause",
    "LIMIT Clause",
    "Not Implemented Yet",
};
// Id 36 is entry 0 and id 91 is entry 55; inserting a text in the middle would shift every later
// label.
constexpr ExpectedPatternId kFirstLabel = 36;

}  // namespace

std::string_view grammar_rule_name(GrammarRule rule) noexcept {
  const auto n = static_cast<std::size_t>(rule);
  return n < kGrammarRuleNames.size() ? kGrammarRuleNames[n] : std::string_view();
}

std::string nesting_too_deep_message(std::size_t limit) {
  return fmt::format("query nests too deeply: more than {} levels", limit);
}

// At equal standing the older error wins; only a custom older error gives way to an expected/found
// one. Expected patterns are not combined.
ParseError merge_parse_errors(ParseError older, ParseError newer) {
  if (older.is_custom() && newer.is_expected_found()) return newer;
  return older;
}

// The inner error becomes shared and immutable, so copying a wrapped error does not copy the chain
// beneath it.
ParseError new_parse_error(GrammarRule rule, std::uint64_t start, std::uint64_t end, ParseError inner) {
  return ParseError{Wrapped{rule, ErrorSpan{start, end}, std::make_shared<const ParseError>(std::move(inner))}};
}

void ParseErrorState::add_alt_error(std::uint64_t position, ParseError error) {
  // The same outcome as merge_parse_errors, decided without moving the loser.
  if (!accepts(position, error.is_custom())) return;
  // With an error stored at 3, an accepted offer at 5 replaces position and error. Otherwise the
  // positions are equal and only the error changes.
  if (!alt_ || alt_->position < position) {
    alt_ = LocatedParseError{std::move(error), position};
  } else {
    alt_->error = std::move(error);
  }
}

void ParseErrorState::add_alt_expected_found(std::uint64_t position, ExpectedPattern pattern, const Token* found,
                                             ErrorSpan span) {
  // Build the error only where it survives: an empty slot, a nearer stored
  // error, or a custom one at the same position.
  if (!accepts(position, false)) return;
  // Fill the slot in place (a failure's slot usually holds an expected/found
  // error already): every field is assigned, so the result is the fresh error.
  if (!alt_) alt_.emplace();
  alt_->position = position;
  ExpectedFound* ef = std::get_if<ExpectedFound>(&alt_->error.v);
  // Switches the variant when the slot held another kind of error.
  if (ef == nullptr) ef = &alt_->error.v.emplace<ExpectedFound>();
  ef->expected = std::move(pattern);
  if (found != nullptr) {
    ef->found = *found;
  } else {
    // The slot is reused, so without this a token from an earlier failure would be reported at the
    // end of input.
    ef->found.reset();
  }
  ef->span = span;
}

std::optional<LocatedParseError> ParseErrorState::take_alt() noexcept {
  std::optional<LocatedParseError> out = std::move(alt_);
  // A moved-from optional still holds a value; without the reset the slot would look occupied.
  alt_.reset();
  return out;
}

// Appends without an accepts test. memoised relies on this order, storing the tail added since a
// rule began.
void ParseErrorState::add_secondary(std::uint64_t position, ParseError error) {
  secondary_.push_back(LocatedParseError{std::move(error), position});
}

std::string_view grammar_label_text(ExpectedPatternId id) noexcept {
  // The lower bound is tested first so the subtraction cannot go below zero. Ids 35 and 92 both
  // give an empty text.
  if (id < kFirstLabel || id - kFirstLabel >= kLabelTexts.size()) return {};
  return kLabelTexts[id - kFirstLabel];
}

// Appends to sink without clearing it. Ids below kPunctKindCount are punctuation kinds, tagged ids
// are keywords, and the rest are looked up as grammar labels.
void write_pattern_label(ExpectedPatternId id, std::string& sink) {
  if (id < kPunctKindCount) {
    const auto kind = static_cast<PunctKind>(id);
    // The arrow look-alikes are written as the plain ASCII marks.
    switch (kind) {
      case PunctKind::ArrowHeadLeft: sink += '<'; return;
      case PunctKind::ArrowHeadRight: sink += '>'; return;
      case PunctKind::ArrowLine: sink += '-'; return;
      default: sink += punct_text(kind); return;
    }
  }
  // The low 32 bits carry the tag and the next 16 the keyword, so keyword 5 is encoded as (5 <<
  // 32) | tag.
  if ((id & 0xffffffffu) == kKeywordPatternTag) {
    sink += keyword_text(static_cast<KeywordId>((id >> 32) & 0xffffu));
    return;
  }
  // An unknown id appends nothing.
  sink += grammar_label_text(id);
}

std::string pattern_label(ExpectedPatternId id) {
  std::string label;
  write_pattern_label(id, label);
  return label;
}

}  // namespace zarn::ql::parser
