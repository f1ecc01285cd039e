#pragma once
// The renderable errors of the front end: the record type (a parse failure,
// a token-pass diagnostic, or a message from analysis), the report kinds of
// diagnostics and the warning records of analysis. Spans are byte
// ranges of the statement text with the line and column information the
// span table attaches.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ql/lexer/lex_diagnostic.h"
#include "ql/lexer/source_span.h"
#include "ql/parser/diagnostic/diagnostic_error.h"
#include "ql/parser/kernel/parse_error.h"
#include "ql/parser/kernel/syntax_context.h"

namespace zarn::ql {

// A syntax error of the compliant parser, located in the text: what was
// expected (when the parser names it), the text found there, and the rule
// that was being matched.
struct ParseFailure {
  bool located = false;
  SourceSpan span;  // meaningful when located
  std::optional<std::string> expected;
  std::optional<std::string> found;  // an excerpt of the text at span
  bool has_context = false;          // context_span is located
  std::optional<parser::GrammarRule> context_rule;
  SourceSpan context_span;
  friend bool operator==(const ParseFailure&, const ParseFailure&) = default;
};

// An error told by its message alone (a query nested too deeply).
struct MessageRecord {
  std::string message;
  bool located = false;
  SourceSpan span;
  friend bool operator==(const MessageRecord&, const MessageRecord&) = default;
};

// The diagnostic kinds. The token pass's six come first, in the numbering of
// the report builders; the diagnostic parser's kinds join this list.
struct UnsupportedCharactersReport {
  SourceSpan span;
  friend bool operator==(const UnsupportedCharactersReport&, const UnsupportedCharactersReport&) = default;
};
struct IntegerTooLargeReport {
  SourceSpan span;
  friend bool operator==(const IntegerTooLargeReport&, const IntegerTooLargeReport&) = default;
};
struct InvalidEscapeReport {
  SourceSpan span;
  friend bool operator==(const InvalidEscapeReport&, const InvalidEscapeReport&) = default;
};
struct MissingEndDelimiterReport {
  SourceSpan span;  // the opening delimiter only
  friend bool operator==(const MissingEndDelimiterReport&, const MissingEndDelimiterReport&) = default;
};
struct MissingGroupEndReport {
  SourceSpan span;  // the unclosed opener
  friend bool operator==(const MissingGroupEndReport&, const MissingGroupEndReport&) = default;
};
struct SuperfluousGroupEndReport {
  char closer = ')';  // ')', ']' or '}'
  SourceSpan span;
  friend bool operator==(const SuperfluousGroupEndReport&, const SuperfluousGroupEndReport&) = default;
};

// The diagnostic parser's findings, their token spans resolved into the text.
// Patterns are expected-pattern ids, shown by their label texts; an item is
// already described (its text, or its pattern's label when the text is long).
struct WordSuggestionReport {
  std::vector<std::string> words;
  SourceSpan span;
  SyntaxContext context = SyntaxContext::Statement;
  friend bool operator==(const WordSuggestionReport&, const WordSuggestionReport&) = default;
};
struct MissingItemReport {
  parser::diagnostic::MissingPlace place = parser::diagnostic::MissingPlace::After;
  parser::ExpectedPatternId missing = 0;
  std::string item;
  SourceSpan span;
  SyntaxContext context = SyntaxContext::SingleQuery;
  friend bool operator==(const MissingItemReport&, const MissingItemReport&) = default;
};
struct SeparatorReport {
  parser::diagnostic::SeparatorPlace place = parser::diagnostic::SeparatorPlace::Leading;
  parser::ExpectedPatternId separator = 0;
  SourceSpan span;
  SyntaxContext context = SyntaxContext::StatementSeparation;
  friend bool operator==(const SeparatorReport&, const SeparatorReport&) = default;
};
struct MalformedReport {
  std::optional<parser::ExpectedPatternId> pattern;
  SourceSpan span;
  SyntaxContext context = SyntaxContext::Statement;
  friend bool operator==(const MalformedReport&, const MalformedReport&) = default;
};
struct WrongPositionReport {
  bool must_precede_other = false;  // "expected before" the other item, else "expected after"
  std::string offending;
  std::string other;
  SourceSpan offending_span;
  SourceSpan other_span;
  SyntaxContext context = SyntaxContext::SingleQuery;
  friend bool operator==(const WrongPositionReport&, const WrongPositionReport&) = default;
};
struct DuplicateReport {
  parser::ExpectedPatternId label = 0;
  SourceSpan repeat;
  SourceSpan first;
  SyntaxContext context = SyntaxContext::SingleQuery;
  friend bool operator==(const DuplicateReport&, const DuplicateReport&) = default;
};

struct ExpectedButGotReport {
  parser::ExpectedPatternId expected = 0;
  std::string found;
  SourceSpan span;
  SyntaxContext context = SyntaxContext::Expression;
  friend bool operator==(const ExpectedButGotReport&, const ExpectedButGotReport&) = default;
};
struct ExpectedAfterReport {
  parser::ExpectedPatternId expected = 0;
  std::string preceding;  // described
  std::string found;      // the text found instead
  SourceSpan span;        // the preceding item
  SourceSpan found_span;
  SyntaxContext context = SyntaxContext::NodePattern;
  friend bool operator==(const ExpectedAfterReport&, const ExpectedAfterReport&) = default;
};
struct UnexpectedAfterReport {
  std::string unexpected;  // the text of the unexpected tokens
  std::string preceding;   // described
  SourceSpan span;         // the unexpected tokens
  SyntaxContext context = SyntaxContext::NodePattern;
  friend bool operator==(const UnexpectedAfterReport&, const UnexpectedAfterReport&) = default;
};

using DiagnosticReport =
    std::variant<UnsupportedCharactersReport, IntegerTooLargeReport, InvalidEscapeReport, MissingEndDelimiterReport,
                 MissingGroupEndReport, SuperfluousGroupEndReport, WordSuggestionReport, MissingItemReport,
                 SeparatorReport, MalformedReport, WrongPositionReport, DuplicateReport, ExpectedButGotReport,
                 ExpectedAfterReport, UnexpectedAfterReport>;

// One renderable error: a syntax error, a problem the token pass found in the
// text, a message, or a finding of the diagnostic parser.
using ErrorRecord = std::variant<ParseFailure, LexDiagnostic, MessageRecord, DiagnosticReport>;

// Analysis warnings have the same content as a message record, but they are
// kept apart and never rendered.
using WarningRecord = MessageRecord;

}  // namespace zarn::ql
