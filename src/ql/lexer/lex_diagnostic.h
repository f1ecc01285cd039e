#pragma once
// Problems the token pass finds in a statement text. They stop the statement
// from being parsed (group problems alone still yield the tokens); the error
// reports turn them into "Missing end delimiter", "Unsupported character(s)",
// "Invalid escape sequence" and the like.

#include <cstdint>
#include <string>

#include "ql/lexer/source_span.h"
#include "ql/lexer/token.h"

namespace zarn::ql {

enum class LexDiagnosticKind : std::uint8_t {
  MissingEndDelimiterDiag = 0,    // unterminated string, backquoted name or block comment
  UnsupportedCharactersDiag = 1,  // a run of characters that start no token
  InvalidIntegerDiag = 2,         // integer literal past 2^64 - 1
  InvalidEscapeDiag = 3,          // string escape outside the escape table
  MissingGroupEndDiag = 4,        // opener without its closer
  SuperfluousGroupEndDiag = 5,    // closer without its opener
};

struct LexDiagnostic {
  LexDiagnosticKind kind = LexDiagnosticKind::MissingEndDelimiterDiag;
  // Byte span, start and end positions and width of what the diagnostic
  // points at: the token, the unsupported run, or the escape.
  SourceSpan span;
  std::uint8_t opening_length = 0;             // MissingEndDelimiterDiag: 1 for a quote or backquote, 2 for "/*"
  IntegerRadix radix = IntegerRadix::Decimal;  // InvalidIntegerDiag
  std::uint8_t closer = 0;                     // SuperfluousGroupEndDiag: 0 ")", 1 "]", 2 "}"
  std::string text;  // UnsupportedCharactersDiag: the characters; InvalidEscapeDiag: the character
                     // after the backslash, or the hex digits

  friend bool operator==(const LexDiagnostic&, const LexDiagnostic&) = default;
};

}  // namespace zarn::ql
