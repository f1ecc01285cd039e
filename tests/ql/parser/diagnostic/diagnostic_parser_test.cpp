// The diagnostic parser through the parse entry: what a refused text is
// diagnosed_reports as (message, primary label, further labels).

#include "ql/parser/diagnostic/diagnostic_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "ql/lexer/token_pass.h"
#include "ql/parse_entry.h"
#include "ql/report/report_input.h"

namespace zarn::ql {
namespace {

// Message, then the primary label's text, then the further labels' texts.
std::vector<std::vector<std::string>> diagnosed_reports(std::string_view text) {
  // The text goes through the whole entry point, so a diagnosis appears only for input that the
  // compliant parser has already refused.
  FrontEndOutcome outcome = parse_query_text(text);
  const auto* report = std::get_if<ErrorReport>(&outcome);
  // A text that parses gives this one-row marker instead of an empty list, so a case that wrongly
  // succeeds fails with a readable difference.
  if (report == nullptr) return {{"not an error report"}};
  std::vector<std::vector<std::string>> out;
  // There is one row for each record, in the report's order. The comparisons below therefore fix
  // the number and order of the faults as well as their wording.
  for (const ErrorRecord& record : report->records) {
    const ReportInput input = report_input_for_record(record);
    std::vector<std::string> texts{input.message};
    // Without a primary label the further labels would move up one place, so the second string of
    // a row is the primary label only when there is one.
    if (input.primary) texts.push_back(input.primary->text);
    for (const ReportLabel& label : input.further) texts.push_back(label.text);
    out.push_back(std::move(texts));
  }
  return out;
}

using DiagnosedReports = std::vector<std::vector<std::string>>;

TEST(DiagnosticParser, ReportsClauseSequenceFaults) {
  struct Case {
    std::string_view text;
    DiagnosedReports expected;
  };
  // A short clause is quoted as written, such as 'CALL foo() YIELD a' with 18 characters, while
  // the 25 characters of MATCH (nodeWithALongName) are replaced by 'MATCH Clause'. One text may
  // give several records: CALL db..foo(1, 2,) reports both the repeated dot and the trailing
  // comma. With a second RETURN and a late MATCH, the duplicate is told before the wrong position,
  // although the MATCH stands earlier in the text.
  const Case cases[] = {
      {"MATCH (n)",
       {{"Missing RETURN Clause after 'MATCH (n)' in SingleQuery", "Missing RETURN Clause after 'MATCH (n)'"}}},
      {"MATCH (nodeWithALongName)",
       {{"Missing RETURN Clause after 'MATCH Clause' in SingleQuery", "Missing RETURN Clause after 'MATCH Clause'"}}},
      {"MATCH (n) RETURN n RETURN n",
       {{"superfluous occurence of RETURN Clause in SingleQuery", "superfluous occurence of RETURN Clause",
         "first RETURN Clause"}}},
      {"MATCH (n) RETURN n MATCH (m) RETURN m",
       {{"superfluous occurence of RETURN Clause in SingleQuery", "superfluous occurence of RETURN Clause",
         "first RETURN Clause"},
        {"wrong position of MATCH Clause in SingleQuery", "wrong position of MATCH Clause",
         "expected after RETURN Clause"}}},
      {"MATCH (n) CREATE (m) MATCH (k) RETURN k",
       {{"wrong position of MATCH Clause in SingleQuery", "wrong position of MATCH Clause",
         "expected after CREATE Clause"}}},
      {"CREATE (a) WITH a MATCH (b) RETURN b RETURN b",
       {{"superfluous occurence of RETURN Clause in SingleQuery", "superfluous occurence of RETURN Clause",
         "first RETURN Clause"}}},
      {"MATCH (n) RETURN n UNION", {{"Missing Query after 'UNION' in RegularQuery", "Missing Query after 'UNION'"}}},
      {"MATCH (n) RETURN n UNION ALL MATCH (m)",
       {{"Missing RETURN Clause after 'MATCH (m)' in SingleQuery", "Missing RETURN Clause after 'MATCH (m)'"}}},
      {"CALL foo() YIELD a UNION RETURN 1",
       {{"Missing RETURN Clause after 'CALL foo() YIELD a' in SingleQuery",
         "Missing RETURN Clause after 'CALL foo() YIELD a'"}}},
      {"MATCH (n) CALL foo(, ) RETURN n",
       {{"leading , in ExplicitProcedureInvocation", "leading ,"}}},
      {"CALL db.foo(1,,2)", {{"repeating , in ExplicitProcedureInvocation", "repeating ,"}}},
      {"CALL db..foo(1, 2,)",
       {{"repeating . in ExplicitProcedureInvocation", "repeating ."},
        {"trailing , in ExplicitProcedureInvocation", "trailing ,"}}},
      {"CALL .db.foo() YIELD x", {{"leading . in ExplicitProcedureInvocation", "leading ."}}},
      {"MATCH (n) CALL foo(1) 2 RETURN n",
       {{"malformed ExplicitProcedureInvocation", "malformed ExplicitProcedureInvocation"}}},
      {"MATCH (n) MERGE", {{"malformed MergeClause", "malformed MergeClause"}}},
      {"MATCH (a),, (b) RETURN a", {{"repeating , in GraphMatchPattern", "repeating ,"}}},
      {"OPTIONAL MATCH , (a) WHERE RETURN a",
       {{"leading , in GraphMatchPattern", "leading ,"},
        {"Missing Expression after 'WHERE' in MatchClause", "Missing Expression after 'WHERE'"}}},
      {"CREATE (a), (b),", {{"trailing , in GraphMatchPattern", "trailing ,"}}},
      {"MATCH (a), (b) DETACH DELETE a,, b", {{"repeating , in DeleteClause", "repeating ,"}}},
      {"MATCH (n) WHERE RETURN n",
       {{"Missing Expression after 'WHERE' in MatchClause", "Missing Expression after 'WHERE'"}}},
      {"MATCH (n) WITH n WHERE RETURN n",
       {{"Missing Expression after 'WHERE' in WithClause", "Missing Expression after 'WHERE'"}}},
      {"UNWIND [1, 2] RETURN 1", {{"Missing AS after '[1, 2]' in UnwindClause", "Missing AS after '[1, 2]'"}}},
      {"UNWIND [1, 2] AS RETURN 1",
       {{"Missing Variable Name after 'AS' in UnwindClause", "Missing Variable Name after 'AS'"}}},
      {"EXPLAIN MATCH (n)",
       {{"Missing RETURN Clause after 'MATCH (n)' in SingleQuery", "Missing RETURN Clause after 'MATCH (n)'"}}},
      {"MATCH (n) SET n.x RETURN n", {{"malformed SetClause", "malformed SetClause"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(diagnosed_reports(c.text), c.expected) << c.text;
}

TEST(DiagnosticParser, SuggestsKeywordsForMisspeltWords) {
  struct Case {
    std::string_view text;
    DiagnosedReports expected;
  };
  // The context depends on where the word stands: at the start it is Statement, between clauses
  // SingleQuery, and after the projection items Projection. A misspelling gives a single record:
  // MTACH (n) RETURN n does not also complain of a missing MATCH.
  const Case cases[] = {
      {"MTACH (n) RETURN n", {{"Did you mean MATCH? in Statement", "Did you mean MATCH?"}}},
      {"retrun 1", {{"Did you mean RETURN? in Statement", "Did you mean RETURN?"}}},
      {"MATCH (n) RETRUN n", {{"Did you mean RETURN? in SingleQuery", "Did you mean RETURN?"}}},
      {"MATCH (n) RETURN n LIMT 1", {{"Did you mean LIMIT? in Projection", "Did you mean LIMIT?"}}},
      {"CREATE OR REPLASE INDEX i FOR (n:A) ON (n.x)",
       {{"Did you mean REPLACE? in Statement", "Did you mean REPLACE?"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(diagnosed_reports(c.text), c.expected) << c.text;
}

TEST(DiagnosticParser, ReportsProjectionFaults) {
  struct Case {
    std::string_view text;
    DiagnosedReports expected;
  };
  // The LIMIT before SKIP row is the text form of the {limit, skip} case in the tail order test. A
  // missing item is described by its nearest neighbour: "after" DISTINCT when nothing follows,
  // "before" ORDER BY when a tail piece does. The WITH row shows that its item list is reported
  // under Projection too.
  const Case cases[] = {
      {"MATCH (n) RETURN n LIMIT 1 SKIP 2",
       {{"wrong position of SKIP Clause in Projection", "wrong position of SKIP Clause",
         "expected before LIMIT Clause"}}},
      {"MATCH (n) RETURN n LIMIT 1 LIMIT 2",
       {{"superfluous occurence of LIMIT Clause in Projection", "superfluous occurence of LIMIT Clause",
         "first LIMIT Clause"}}},
      {"RETURN , a", {{"leading , in Projection", "leading ,"}}},
      {"RETURN a,, b", {{"repeating , in Projection", "repeating ,"}}},
      {"RETURN a, b,", {{"trailing , in Projection", "trailing ,"}}},
      {"RETURN *,, a", {{"repeating , in Projection", "repeating ,"}}},
      {"MATCH (n) RETURN n ORDER BY n.x DESC,, n.y SKIP 1", {{"repeating , in Projection", "repeating ,"}}},
      {"MATCH (n) RETURN DISTINCT",
       {{"Missing Projection Item or * after 'DISTINCT' in Projection",
         "Missing Projection Item or * after 'DISTINCT'"}}},
      {"MATCH (n) RETURN ORDER BY n",
       {{"Missing Projection Item or * before 'ORDER BY' in Projection",
         "Missing Projection Item or * before 'ORDER BY'"}}},
      {"MATCH (n) WITH n,, m RETURN n", {{"repeating , in Projection", "repeating ,"}}},
      {"MATCH (n) RETURN n +", {{"malformed Projection", "malformed Projection"}}},
      {"MATCH (n) RETURN n AS", {{"Missing Variable Name after 'AS' in Projection", "Missing Variable Name after 'AS'"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(diagnosed_reports(c.text), c.expected) << c.text;
}

// The first ";" after a statement is its separator and the next one is the fault, which is
// "trailing" at the end of the text and "repeating" when another statement follows. In the last
// case the valid first statement adds no record, and the faults of the other two do not hide each
// other.
TEST(DiagnosticParser, ReportsStatementSeparators) {
  EXPECT_EQ(diagnosed_reports("RETURN 1;;"), (DiagnosedReports{{"trailing ; in StatementSeparation", "trailing ;"}}));
  EXPECT_EQ(diagnosed_reports(";RETURN 1"), (DiagnosedReports{{"leading ; in StatementSeparation", "leading ;"}}));
  EXPECT_EQ(diagnosed_reports("RETURN 1;; RETURN 2"),
            (DiagnosedReports{{"repeating ; in StatementSeparation", "repeating ;"}}));
  // Each statement is diagnosed on its own, in text order.
  EXPECT_EQ(diagnosed_reports("MATCH (n) RETURN n; MTACH (m) RETURN m;; MATCH (k)"),
            (DiagnosedReports{{"Did you mean MATCH? in Statement", "Did you mean MATCH?"},
                              {"repeating ; in StatementSeparation", "repeating ;"},
                              {"Missing RETURN Clause after 'MATCH (k)' in SingleQuery",
                               "Missing RETURN Clause after 'MATCH (k)'"}}));
}

TEST(DiagnosticParser, AStatementOfNoKindIsMalformedAtItsDecidingToken) {
  // FOO resembles no keyword closely enough to earn a suggestion, so it is only malformed. The
  // last row begins with CREATE OR like two of the others, but its near miss of REPLACE gets the
  // suggestion instead.
  const std::pair<std::string_view, DiagnosedReports> cases[] = {
      {"FOO (n) RETURN n", {{"malformed Statement", "malformed Statement"}}},
      {"1 RETURN 1", {{"malformed Statement", "malformed Statement"}}},
      {"CREATE OR INDEX x", {{"malformed Statement", "malformed Statement"}}},
      {"DROP TABLE t", {{"malformed Statement", "malformed Statement"}}},
      {"CREATE OR REPLACE TABLE t", {{"malformed Statement", "malformed Statement"}}},
      {"CREATE OR REPLASE INDEX x", {{"Did you mean REPLACE? in Statement", "Did you mean REPLACE?"}}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(diagnosed_reports(text), expected) << text;
}

TEST(DiagnosticParser, FindingNothingLeavesTheCompliantErrors) {
  // The diagnosis cannot read these, or leaves statements it does not
  // classify (SHOW, VACUUM, MIGRATE) to the compliant parser's own errors.
  for (std::string_view text : {"MATCH (n) WHERE n.x = RETURN n", "MATCH (n)-[]- RETURN n", "CREATE", "RETURN",
                                "PRAGMA x = 1.5", "SHOW CURRENT GRAPH SHAP", "VACUUM TABLE"}) {
    const DiagnosedReports reports = diagnosed_reports(text);
    // This is ASSERT because the next line indexes reports[0]. The marker for a text that parsed
    // also has size 1, so it passes here and is caught by the message comparison below.
    ASSERT_EQ(reports.size(), 1u) << text;
    // Only the message is compared. The labels belong to the compliant parser's error and differ
    // from text to text.
    EXPECT_EQ(reports[0][0], "Invalid Syntax") << text;
  }
  // A valid text is never diagnosed.
  EXPECT_TRUE(std::holds_alternative<ParsedItems>(parse_query_text("CREATE (a) WITH a MATCH (b) RETURN b")));
  // An updating clause may end a query without RETURN, which agrees with the {reading, create}
  // case of the clause order test.
  EXPECT_TRUE(std::holds_alternative<ParsedItems>(parse_query_text("MATCH (n) CREATE (m)")));
}

TEST(DiagnosticParser, DeepOrOddInputEndsInAReport) {
  // The second RETURN would be a duplicate on its own, but the 5000 nested lists exceed the limit
  // of 1000 levels, and the test expects the limit to be the first thing reported.
  const std::string deep = "RETURN " + std::string(5000, '[') + std::string(5000, ']') + " RETURN 1";
  // This input is long but not nested: 3000 commas in a row must end in a report just as the deep
  // text does.
  const std::string wide = "MATCH (n) " + std::string(3000, ',') + " RETURN n";
  for (const std::string& text :
       {deep, wide, std::string(";;;"), std::string("UNION"), std::string("RETURN 1 UNION UNION")}) {
    const FrontEndOutcome outcome = parse_query_text(text);
    EXPECT_TRUE(std::holds_alternative<ErrorReport>(outcome)) << text.substr(0, 40);
  }
  // Too deep for the clause rules: the depth limit is what is reported.
  EXPECT_EQ(diagnosed_reports(deep).at(0).at(0), "query nests too deeply: more than 1000 levels");
  // The tail has LIMIT before SKIP, normally a wrong position, behind an expression 3000 brackets
  // deep. The depth message must still come first.
  const std::string deep_tail =
      "MATCH (n) RETURN " + std::string(3000, '(') + "1" + std::string(3000, ')') + " LIMIT 1 SKIP 1";
  // at() throws on a missing record or text, which the test framework reports as a failure, where
  // operator[] would read out of bounds.
  EXPECT_EQ(diagnosed_reports(deep_tail).at(0).at(0), "query nests too deeply: more than 1000 levels");
}

}  // namespace
}  // namespace zarn::ql
