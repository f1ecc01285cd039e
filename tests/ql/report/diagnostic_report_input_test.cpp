// The texts of the diagnostic parser's findings: message, primary label and
// further labels, with the spans they sit on.

#include <gtest/gtest.h>

#include <vector>

#include "ql/report/report_input.h"

namespace zarn::ql {
namespace {

namespace d = parser::diagnostic;

SourceSpan finding_span(std::uint64_t start, std::uint64_t end) { return SourceSpan{start, end}; }

TEST(DiagnosticReportInput, TextsOfEveryFindingKind) {
  // Ids whose label texts appear in the expected strings: 22 gives the comma, 40 ORDER BY Clause,
  // 70 Query and 85 RETURN Clause. The rows also use 64 for Projection Item or * and 53 for Key.
  constexpr parser::ExpectedPatternId kComma = 22, kOrderByClause = 40, kQuery = 70, kReturnClause = 85;
  const SourceSpan at = finding_span(2, 5);
  // Differs from the first span, so a row fails if the primary and the further label are swapped.
  const SourceSpan other = finding_span(7, 9);
  struct Case {
    DiagnosticReport report;
    ReportInput expected;
  };
  // The message is the primary label's text followed by in and the context. The exception is a
  // malformed report without an item, where the context itself is the noun: malformed SetClause.
  // In WrongPositionReport the flag picks the further label, true for expected before and false
  // for expected after. DuplicateReport takes the superfluous span first, and that one becomes the
  // primary label, while the first occurrence moves to the further labels.
  const Case cases[] = {
      {WordSuggestionReport{{"MATCH", "MERGE"}, at, SyntaxContext::MatchClause},
       {"Did you mean MATCH | MERGE? in MatchClause", ReportLabel{at, "Did you mean MATCH | MERGE?"}, {}}},
      {MissingItemReport{d::MissingPlace::Before, 64, "ORDER BY", at, SyntaxContext::Projection},
       {"Missing Projection Item or * before 'ORDER BY' in Projection",
        ReportLabel{at, "Missing Projection Item or * before 'ORDER BY'"},
        {}}},
      {MissingItemReport{d::MissingPlace::For, kQuery, "UNION", at, SyntaxContext::RegularQuery},
       {"Missing Query for 'UNION' in RegularQuery", ReportLabel{at, "Missing Query for 'UNION'"}, {}}},
      {SeparatorReport{d::SeparatorPlace::Repeating, kComma, at, SyntaxContext::ListLiteral},
       {"repeating , in ListLiteral", ReportLabel{at, "repeating ,"}, {}}},
      {MalformedReport{std::nullopt, at, SyntaxContext::SetClause},
       {"malformed SetClause", ReportLabel{at, "malformed SetClause"}, {}}},
      {MalformedReport{53, at, SyntaxContext::MapLiteral},
       {"malformed Key in MapLiteral", ReportLabel{at, "malformed Key"}, {}}},
      {WrongPositionReport{false, "MATCH Clause", "CREATE Clause", at, other, SyntaxContext::SingleQuery},
       {"wrong position of MATCH Clause in SingleQuery",
        ReportLabel{at, "wrong position of MATCH Clause"},
        {ReportLabel{other, "expected after CREATE Clause"}}}},
      {WrongPositionReport{true, "ORDER BY Clause", "LIMIT Clause", at, other, SyntaxContext::Projection},
       {"wrong position of ORDER BY Clause in Projection",
        ReportLabel{at, "wrong position of ORDER BY Clause"},
        {ReportLabel{other, "expected before LIMIT Clause"}}}},
      {DuplicateReport{kReturnClause, other, at, SyntaxContext::SingleQuery},
       {"superfluous occurence of RETURN Clause in SingleQuery",
        ReportLabel{other, "superfluous occurence of RETURN Clause"},
        {ReportLabel{at, "first RETURN Clause"}}}},
      {DuplicateReport{kOrderByClause, other, at, SyntaxContext::Projection},
       {"superfluous occurence of ORDER BY Clause in Projection",
        ReportLabel{other, "superfluous occurence of ORDER BY Clause"},
        {ReportLabel{at, "first ORDER BY Clause"}}}},
  };
  // The expected message names the row in the failure output, since all rows share the two
  // assertions.
  for (const Case& c : cases) {
    EXPECT_EQ(diagnostic_report_input(c.report), c.expected) << c.expected.message;
    // The same report wrapped in an ErrorRecord must give an equal result, so the path through the
    // record may neither add nor lose a label.
    EXPECT_EQ(report_input_for_record(ErrorRecord(c.report)), c.expected) << c.expected.message;
  }
}

}  // namespace
}  // namespace zarn::ql
