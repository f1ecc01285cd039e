// The drawn reports, compared exactly.

#include <gtest/gtest.h>

#include <string>

#include "ql/analyzer/analyze_text.h"
#include "ql/report/report_writer.h"

namespace zarn::ql {
namespace {

// Offsets count bytes from 0 and the end is exclusive: in "MATCH (a RETURN a", bytes(9, 15) is the
// word RETURN, which the report header gives as column 10.
SourceSpan bytes(std::uint64_t start, std::uint64_t end) { return SourceSpan{start, end}; }

// Runs the tokenizer alone, so these tests see lexical diagnostics without any from the parser.
// The writer must get the same text that was tokenized, because the spans in the records are
// offsets into it.
std::string lexical_report(std::string_view text) {
  TokenPassOutput lexed = tokenize(text);
  std::vector<ErrorRecord> records;
  for (const LexDiagnostic& d : lexed.diagnostics) records.emplace_back(d);
  return write_error_reports(text, records);
}

TEST(ReportWriter, UnterminatedStringPointsAtItsQuote) {
  // The quote is at offset 7, hence column 8. Only the opening delimiter is marked, not the
  // unfinished text after it.
  EXPECT_EQ(lexical_report("RETURN 'abc"),
            "Error: Missing end delimiter\n"
            "   ╭─[1:8]\n"
            "   │\n"
            " 1 │ RETURN 'abc\n"
            "   │        ┬\n"
            "   │        ╰── Start delimiter\n"
            "───╯\n");
  // The comment opener is two bytes long, so its marker is two columns wide, with the stem under
  // the first.
  EXPECT_EQ(lexical_report("RETURN 1 /* open"),
            "Error: Missing end delimiter\n"
            "   ╭─[1:10]\n"
            "   │\n"
            " 1 │ RETURN 1 /* open\n"
            "   │          ┬─\n"
            "   │          ╰── Start delimiter\n"
            "───╯\n");
}

TEST(ReportWriter, RecordsPastTheLimitAreOnlyCounted) {
  // Each report repeats its line: one per unmatched bracket would make the
  // text quadratic in the input.
  const std::string text = "RETURN " + std::string(kMaxReports + 3, '[');
  const std::string out = lexical_report(text);
  std::size_t reports = 0;
  // Restarting one past each hit counts every title once. This works because neither the input nor
  // the message contains "Error: " itself.
  for (std::size_t at = out.find("Error: "); at != std::string::npos; at = out.find("Error: ", at + 1)) ++reports;
  EXPECT_EQ(reports, kMaxReports);
  EXPECT_TRUE(out.ends_with("───╯\n(3 more errors not shown)\n")) << out;
}

TEST(ReportWriter, SemanticErrorsThroughAnalysis) {
  // The second query line starts afresh at column 1, so the division is at 2:8. The map error
  // points at the repeated k in column 22, not at the first one in column 16.
  const auto result = testing::analyze_text("MATCH (a)\nRETURN 1 / 0, {k: 1, k: 2}");
  EXPECT_EQ(write_error_reports(result.source, result.records),
            "Error: Integer division by zero\n"
            "   ╭─[2:8]\n"
            "   │\n"
            " 2 │ RETURN 1 / 0, {k: 1, k: 2}\n"
            "   │        ──┬──\n"
            "   │          ╰── Integer division by zero\n"
            "───╯\n"
            "Error: Duplicate map key\n"
            "   ╭─[2:22]\n"
            "   │\n"
            " 2 │ RETURN 1 / 0, {k: 1, k: 2}\n"
            "   │                      ┬\n"
            "   │                      ╰── Duplicate map key\n"
            "───╯\n");
}

TEST(ReportWriter, MessageOnlyReportsSitAtTheLastCharacter) {
  // The query is 31 characters long and the range error has no label, so the header falls on the
  // final a.
  const auto result = testing::analyze_text("MATCH (a)-[*5..2]->(b) RETURN a");
  EXPECT_EQ(write_error_reports(result.source, result.records),
            "Error: Invalid range: the end of the range is less than the start of the range\n"
            "   ╭─[1:31]\n"
            "───╯\n");
  std::string out;
  // write_report appends, so the three reports collect in one string. Empty text still gets a
  // position, 1:1.
  write_report(out, "", ReportInput{"Empty", std::nullopt, {}});
  // The closing quote is the fourth byte of its line but the third column, since the accented
  // letter takes two bytes and one column.
  write_report(out, "RETURN\n'é'", ReportInput{"Accent", std::nullopt, {}});
  // The text ends in the second byte of a two-byte character, so the position has to be that of
  // the whole character, column 2.
  write_report(out, "x\xC3\xA9", ReportInput{"Split", std::nullopt, {}});
  EXPECT_EQ(out,
            "Error: Empty\n   ╭─[1:1]\n───╯\n"
            "Error: Accent\n   ╭─[2:3]\n───╯\n"
            "Error: Split\n   ╭─[1:2]\n───╯\n");
}

TEST(ReportWriter, TwoLabelsOnOneLineDoNotCross) {
  ParseFailure failure;
  failure.located = true;
  failure.span = bytes(9, 15);
  failure.expected = "\")\"";
  failure.found = "RETURN";
  failure.has_context = true;
  failure.context_rule = parser::GrammarRule::Query;
  failure.context_span = bytes(6, 7);
  // The header follows the failure's span, not the earlier context span. The right-hand label is
  // drawn first, and the left stem runs down past it, so no line crosses a message.
  EXPECT_EQ(write_error_reports("MATCH (a RETURN a", {ErrorRecord(failure)}),
            "Error: Invalid Syntax\n"
            "   ╭─[1:10]\n"
            "   │\n"
            " 1 │ MATCH (a RETURN a\n"
            "   │       ┬  ──┬───\n"
            "   │       │    ╰── expected: \")\" but got \"RETURN\"\n"
            "   │       ╰── tried to match Query starting here\n"
            "───╯\n");
  // The spans stay set and now lie beyond the five bytes of "MATCH", so an unlocated failure has
  // to be reported without reading them.
  failure.located = false;
  EXPECT_EQ(write_error_reports("MATCH", {ErrorRecord(failure)}),
            "Error: Failed to determine location of syntax error\n   ╭─[1:5]\n───╯\n");
}

TEST(ReportWriter, TabsWideCharactersAndByteSpans) {
  // A tab runs to the next stop of 4; the label sits under the byte span.
  std::string out;
  // The x is at byte 22. On screen the tab takes 4 columns and each of the two wide characters 2,
  // which puts 22 columns before it and gives 1:23.
  write_report(out, "\tRETURN 'é', 日本, x", ReportInput{"m", ReportLabel{bytes(22, 23), "here"}, {}});
  EXPECT_EQ(out,
            "Error: m\n"
            "   ╭─[1:23]\n"
            "   │\n"
            " 1 │     RETURN 'é', 日本, x\n"
            "   │                       ┬\n"
            "   │                       ╰── here\n"
            "───╯\n");
}

TEST(ReportWriter, LabelsOverSeveralLinesUseMarginArrows) {
  const std::string text = "MATCH (a)\nWHERE a.x > 1\n  AND a.y\nRETURN a\n\n\n\n\n\nLIMIT 1";
  std::string out;
  write_report(out, text,
               ReportInput{"Spread", ReportLabel{bytes(10, 32), "this condition"},
                           {ReportLabel{bytes(0, 5), "first"}, ReportLabel{bytes(48, 55), "far"}}});
  EXPECT_EQ(out,
            "Error: Spread\n"
            "    ╭─[2:1]\n"
            "    │\n"
            "  1 │     MATCH (a)\n"
            "    │     ──┬──\n"
            "    │       ╰── first\n"
            "  2 │ ╭─▶ WHERE a.x > 1\n"
            "  3 │ ├─▶   AND a.y\n"
            "    │ ╰─── this condition\n"
            "    ┆\n"
            " 10 │     LIMIT 1\n"
            "    │     ───┬───\n"
            "    │        ╰── far\n"
            "────╯\n");
}

}  // namespace
}  // namespace zarn::ql
