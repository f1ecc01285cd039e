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
#include "ql/parser/kernel/parse_error.h"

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

// One renderable error: a syntax error, a problem the token pass found in the
// text, or a message.
using ErrorRecord = std::variant<ParseFailure, LexDiagnostic, MessageRecord>;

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
using DiagnosticReport = std::variant<UnsupportedCharactersReport, IntegerTooLargeReport, InvalidEscapeReport,
                                      MissingEndDelimiterReport, MissingGroupEndReport, SuperfluousGroupEndReport>;

// Analysis warnings have the same content as a message record, but they are
// kept apart and never rendered.
using WarningRecord = MessageRecord;

}  // namespace zarn::ql
