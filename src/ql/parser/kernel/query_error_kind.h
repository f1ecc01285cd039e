#pragma once
// Faults of the front end itself (never the user's): the parse entry reports
// them as "parser is unsound: " and the kind's name, not as a syntax error.
// Values 0 to 9 are DiagnosticParser faults, the value being the number of
// the diagnostic grammar's consistency kind. The token pass's LexFault values
// are the same numbers, so they convert with a cast.

#include <cstdint>
#include <string>

namespace zarn::ql {

enum class QueryErrorKind : std::uint8_t {
  // 0 to 9: DiagnosticParser(<kind>), see diagnostic_parser_fault().
  RealRegularDecimalParseError = 10,
  RealExponentDecimalParseError = 11,
  LineColCursorError = 12,
  LexingFailure = 13,
  CreateIndexEmptyPropertyList = 14,
  CreateIndexEmptyTypeUnion = 15,
  SpanHadNegativeLength = 16,
  SpanHadNonPositiveLength = 17,
  SpanOutOfBoundsOfSourceSpanLut = 18,
  SourceSpanHadNonPositiveLength = 19,
  SourceSpanOutOfBoundsOfSource = 20,
  EmptySourceSpanLut = 21,
  PunctGroupIdOverflow = 22,
  PunctGroupDelimiterInfoMissing = 23,
  UncaughtPseudoParserError = 24,
  FailedToMapPunctToGroupEndDelimiter = 25,
  SyntaxErrorRecoveryError = 26,
  ParserExpectedAtLeastOneItemInCollectedRepetition = 27,
  ParserFailedWithEmptyErrorList = 28,
  GroupTokenLookupFailed = 29,
  TokenSpanLookupFailed = 30,
  SourceSpanUnionOfNonEmptySliceWasNone = 31,
  TestingErrorOccuredDuringNormalOperation = 32,
  NegativeParserFailed = 33,
  PrecedingNegativeParserDidNotReturnAnError = 34,
  PrecedingPositiveParserDidNotFail = 35,
  EncounteredInvalidGroupDuringParsing = 36,
};

// The consistency faults of the diagnostic grammar, carried by the
// DiagnosticParser kinds 0 to 9.
enum class DiagnosticParserErrorKind : std::uint8_t {
  CallClauseShouldHaveBeenCoveredByStandaloneCall = 0,
  ParserWasExpectedToReturnAnErrorButDidNot = 1,
  ExpectedAtLeastOneQueryClause = 2,
  IndexOutOfBounds = 3,
  ImpliesCompliantParserFailedOnEmptyInput = 4,
  EmptyCaseShouldHaveBeenCoveredByParentParser = 5,
  UnreachableSuccessorErrorToUncontainedError = 6,
  PatternIsOnlyExpectedToBeNoneInEmbeddedLinkCase = 7,
  FirstLinkFailedToParse = 8,
  Unreachable = 9,
};

constexpr QueryErrorKind diagnostic_parser_fault(DiagnosticParserErrorKind kind) noexcept {
  return static_cast<QueryErrorKind>(kind);
}
constexpr bool is_diagnostic_parser_fault(QueryErrorKind kind) noexcept {
  return static_cast<std::uint8_t>(kind) <= 9;
}

// "LexingFailure"; "DiagnosticParser(IndexOutOfBounds)" for 0 to 9;
// "QueryErrorKind(<n>)" for a number outside the table.
std::string query_error_kind_name(QueryErrorKind kind);
std::string diagnostic_parser_error_kind_name(DiagnosticParserErrorKind kind);

}  // namespace zarn::ql
