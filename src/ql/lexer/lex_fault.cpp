/*
 * Gives each fault its enumerator's spelling as a view of a string literal, which stays valid for
 * the whole run.
 */
#include "ql/lexer/lex_fault.h"

namespace zarn::ql {

std::string_view lex_fault_name(LexFault fault) noexcept {
  switch (fault) {
    case LexFault::RealRegularDecimalParseError: return "RealRegularDecimalParseError";
    case LexFault::RealExponentDecimalParseError: return "RealExponentDecimalParseError";
    case LexFault::LexingFailure: return "LexingFailure";
    case LexFault::SpanHadNegativeLength: return "SpanHadNegativeLength";
    case LexFault::SpanHadNonPositiveLength: return "SpanHadNonPositiveLength";
    case LexFault::SpanOutOfBoundsOfSourceSpanLut: return "SpanOutOfBoundsOfSourceSpanLut";
    case LexFault::PunctGroupIdOverflow: return "PunctGroupIdOverflow";
    case LexFault::FailedToMapPunctToGroupEndDelimiter: return "FailedToMapPunctToGroupEndDelimiter";
    case LexFault::GroupTokenLookupFailed: return "GroupTokenLookupFailed";
    case LexFault::TokenSpanLookupFailed: return "TokenSpanLookupFailed";
    case LexFault::SourceSpanUnionOfNonEmptySliceWasNone: return "SourceSpanUnionOfNonEmptySliceWasNone";
  }
  // Reached only by a value that is no enumerator, such as 12 cast to LexFault. The switch has no
  // default, so compilers that warn about unhandled enumerators can point out a newly added one.
  return "Unknown";
}

}  // namespace zarn::ql
