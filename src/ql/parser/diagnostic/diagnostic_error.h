#pragma once
// The findings of the diagnostic parser: one record per thing wrong with a
// statement, located by token spans. The parse entry resolves the spans into
// the text and renders each record as a report.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ql/parser/kernel/parse_error.h"
#include "ql/parser/kernel/query_error_kind.h"
#include "ql/parser/kernel/syntax_context.h"

namespace zarn::ql::parser::diagnostic {

// A consistency fault of the diagnostic grammar itself, never shown as such.
struct ParserFault {
  DiagnosticParserErrorKind kind = DiagnosticParserErrorKind::Unreachable;
  ErrorSpan span;
  friend bool operator==(const ParserFault&, const ParserFault&) = default;
};

// "Did you mean MATCH?": a misspelt word and the words it is close to.
struct WordSuggestion {
  std::vector<std::string> words;
  ErrorSpan span;
  SyntaxContext context = SyntaxContext::Statement;
  friend bool operator==(const WordSuggestion&, const WordSuggestion&) = default;
};

enum class MissingPlace : std::uint8_t { Before, After, For };

// Something required is missing before, after or for the item at span; the
// item is shown by its text, or by its pattern when the text is long.
struct MissingItem {
  MissingPlace place = MissingPlace::After;
  ExpectedPatternId missing = 0;
  std::optional<ExpectedPatternId> item_pattern;
  ErrorSpan span;
  SyntaxContext context = SyntaxContext::SingleQuery;
  friend bool operator==(const MissingItem&, const MissingItem&) = default;
};

enum class SeparatorPlace : std::uint8_t { Leading, Repeating, Trailing };

// A run of separators where none belongs; the separator is its punctuation id.
struct SeparatorIssue {
  SeparatorPlace place = SeparatorPlace::Leading;
  ExpectedPatternId separator = 0;
  ErrorSpan span;
  SyntaxContext context = SyntaxContext::StatementSeparation;
  friend bool operator==(const SeparatorIssue&, const SeparatorIssue&) = default;
};

// Tokens that do not form what the context needs.
struct Malformed {
  std::optional<ExpectedPatternId> pattern;
  ErrorSpan span;
  SyntaxContext context = SyntaxContext::Statement;
  friend bool operator==(const Malformed&, const Malformed&) = default;
};

// A part in the wrong place: after a part it must not follow, or after a
// part it must precede (the other part).
struct WrongPosition {
  bool must_precede_other = false;
  ExpectedPatternId offending = 0;
  ExpectedPatternId other = 0;
  ErrorSpan offending_span;
  ErrorSpan other_span;
  SyntaxContext context = SyntaxContext::SingleQuery;
  friend bool operator==(const WrongPosition&, const WrongPosition&) = default;
};

// A part that may occur once, repeated.
struct Duplicate {
  ExpectedPatternId label = 0;
  ErrorSpan repeat;
  ErrorSpan first;
  SyntaxContext context = SyntaxContext::SingleQuery;
  friend bool operator==(const Duplicate&, const Duplicate&) = default;
};

// Something else stands where the expected item belongs (the span, one or
// more tokens): "Expected * but got 'x'".
struct ExpectedButGot {
  ExpectedPatternId expected = 0;
  ErrorSpan span;
  SyntaxContext context = SyntaxContext::Expression;
  friend bool operator==(const ExpectedButGot&, const ExpectedButGot&) = default;
};

// A well-formed fragment followed by tokens that cannot follow it: the
// expected item names what could have followed. Shown at the fragment, with
// the tokens found labelled beside it.
struct ExpectedAfter {
  ExpectedPatternId fragment = 0;
  ExpectedPatternId expected = 0;
  ErrorSpan fragment_span;
  ErrorSpan found_span;
  SyntaxContext context = SyntaxContext::NodePattern;
  friend bool operator==(const ExpectedAfter&, const ExpectedAfter&) = default;
};

// Tokens after a fragment that ends its construct (nothing may follow it).
struct UnexpectedAfter {
  ExpectedPatternId fragment = 0;
  ErrorSpan span;  // the unexpected tokens
  ErrorSpan fragment_span;
  SyntaxContext context = SyntaxContext::NodePattern;
  friend bool operator==(const UnexpectedAfter&, const UnexpectedAfter&) = default;
};

using DiagnosticError = std::variant<ParserFault, WordSuggestion, MissingItem, SeparatorIssue, Malformed, WrongPosition,
                                     Duplicate, ExpectedButGot, ExpectedAfter, UnexpectedAfter>;

// The findings of a stretch, in text order; empty when it is sound.
using Findings = std::vector<DiagnosticError>;

// The findings of a stretch, or none when the diagnostic rules cannot read
// it (the compliant parser's own errors then explain it).
using Diagnosis = std::optional<Findings>;

// Appends the findings of b to a: a failed part fails the whole.
void merge_diagnosis(Diagnosis& a, Diagnosis b);

}  // namespace zarn::ql::parser::diagnostic
