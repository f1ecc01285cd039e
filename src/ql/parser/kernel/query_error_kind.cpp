/*
 * Turns fault numbers into display text through two name tables laid end to end: the first covers
 * 0 to 9, the second starts at 10. Both functions index by the enumerator's numeric value and fall
 * back to printing the number, so a value cast from some other byte still yields text.
 */
#include "ql/parser/kernel/query_error_kind.h"

#include <array>
#include <string_view>

#include <fmt/format.h>

namespace zarn::ql {
namespace {

// Position is the number: entry 3 is the name of IndexOutOfBounds = 3. The size of this table is
// also the offset of the second one, so adding or removing an entry shifts the lookup of the kinds
// from 10 on.
constexpr std::array<std::string_view, 10> kDiagnosticNames = {
    "CallClauseShouldHaveBeenCoveredByStandaloneCall",
    "ParserWasExpectedToReturnAnErrorButDidNot",
    "ExpectedAtLeastOneQueryClause",
    "IndexOutOfBounds",
    "ImpliesCompliantParserFailedOnEmptyInput",
    "EmptyCaseShouldHaveBeenCoveredByParentParser",
    "UnreachableSuccessorErrorToUncontainedError",
    "PatternIsOnlyExpectedToBeNoneInEmbeddedLinkCase",
    "FirstLinkFailedToParse",
    "Unreachable",
};

// Names of 10 to 36, in number order.
constexpr std::array<std::string_view, 27> kKindNames = {
    "RealRegularDecimalParseError",
    "RealExponentDecimalParseError",
    "LineColCursorError",
    "LexingFailure",
    "CreateIndexEmptyPropertyList",
    "CreateIndexEmptyTypeUnion",
    "SpanHadNegativeLength",
    "SpanHadNonPositiveLength",
    "SpanOutOfBoundsOfSourceSpanLut",
    "SourceSpanHadNonPositiveLength",
    "SourceSpanOutOfBoundsOfSource",
    "EmptySourceSpanLut",
    "PunctGroupIdOverflow",
    "PunctGroupDelimiterInfoMissing",
    "UncaughtPseudoParserError",
    "FailedToMapPunctToGroupEndDelimiter",
    "SyntaxErrorRecoveryError",
    "ParserExpectedAtLeastOneItemInCollectedRepetition",
    "ParserFailedWithEmptyErrorList",
    "GroupTokenLookupFailed",
    "TokenSpanLookupFailed",
    "SourceSpanUnionOfNonEmptySliceWasNone",
    "TestingErrorOccuredDuringNormalOperation",
    "NegativeParserFailed",
    "PrecedingNegativeParserDidNotReturnAnError",
    "PrecedingPositiveParserDidNotFail",
    "EncounteredInvalidGroupDuringParsing",
};

}  // namespace

std::string diagnostic_parser_error_kind_name(DiagnosticParserErrorKind kind) {
  const auto n = static_cast<std::size_t>(kind);
  if (n < kDiagnosticNames.size()) return std::string(kDiagnosticNames[n]);
  return fmt::format("DiagnosticParserErrorKind({})", n);
}

std::string query_error_kind_name(QueryErrorKind kind) {
  const auto n = static_cast<std::size_t>(kind);
  if (n < kDiagnosticNames.size()) {
    return fmt::format("DiagnosticParser({})", kDiagnosticNames[n]);
  }
  // n is at least 10 here, so the unsigned subtraction cannot wrap. LexingFailure is 13, and 13 -
  // 10 = 3 picks the fourth entry; 36 reaches the last one at index 26, and 37 falls through to
  // "QueryErrorKind(37)".
  if (n - kDiagnosticNames.size() < kKindNames.size()) return std::string(kKindNames[n - kDiagnosticNames.size()]);
  return fmt::format("QueryErrorKind({})", n);
}

}  // namespace zarn::ql
