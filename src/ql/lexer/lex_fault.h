#pragma once
// Internal faults of the token pass and of span lookups. Each value is the
// number of the front-end fault kind of the same name, so the parse entry can
// pass it on unchanged; none is reachable from user text except
// PunctGroupIdOverflow (more than 2^32 - 2 matched bracket pairs).

#include <cstdint>
#include <string_view>

namespace zarn::ql {

enum class LexFault : std::uint8_t {
  RealRegularDecimalParseError = 10,
  RealExponentDecimalParseError = 11,
  LexingFailure = 13,
  SpanHadNegativeLength = 16,
  SpanHadNonPositiveLength = 17,
  SpanOutOfBoundsOfSourceSpanLut = 18,
  PunctGroupIdOverflow = 22,
  FailedToMapPunctToGroupEndDelimiter = 25,
  GroupTokenLookupFailed = 29,
  TokenSpanLookupFailed = 30,
  SourceSpanUnionOfNonEmptySliceWasNone = 31,
};

// The fault's name ("PunctGroupIdOverflow").
std::string_view lex_fault_name(LexFault fault) noexcept;

}  // namespace zarn::ql
