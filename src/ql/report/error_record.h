#pragma once
// The renderable errors of the front end. The record type itself (a parse
// failure, a token-pass diagnostic, or a message from analysis) lives with
// the parse entry, which builds most of them; this header adds the report
// kinds of diagnostics and the warning records of analysis. Spans are byte
// ranges of the statement text with the line and column information the
// span table attaches.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ql/lexer/source_span.h"
#include "ql/parse_entry.h"

namespace zarn::ql {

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
