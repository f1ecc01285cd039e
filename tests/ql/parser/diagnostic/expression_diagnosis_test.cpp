// The diagnostic parser on expressions, patterns, CASE and malformed
// constructs, through the parse entry: what a refused text is reported as
// (message, primary label, further labels).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ql/parse_entry.h"
#include "ql/report/report_input.h"

namespace zarn::ql {
namespace {

using Reports = std::vector<std::vector<std::string>>;

// Parses the text and flattens each error record into one list of strings: the message, then the
// primary label if there is one, then the further labels in order. An outcome that is no error
// report becomes the single entry "not an error report", so a text that unexpectedly parses fails
// the comparison with a readable value.
Reports reports_of(std::string_view text) {
  FrontEndOutcome outcome = parse_query_text(text);
  const auto* report = std::get_if<ErrorReport>(&outcome);
  if (report == nullptr) return {{"not an error report"}};
  Reports out;
  for (const ErrorRecord& record : report->records) {
    const ReportInput input = report_input_for_record(record);
    std::vector<std::string> texts{input.message};
    // A missing primary label leaves no gap. With no primary and one further label the list is
    // {message, further}, which has the same shape as {message, primary}, so the table rows cannot
    // tell the two apart.
    if (input.primary) texts.push_back(input.primary->text);
    for (const ReportLabel& label : input.further) texts.push_back(label.text);
    out.push_back(std::move(texts));
  }
  return out;
}

// One record whose primary label is its message without " in <context>".
Reports one_in_context(const std::string& label, const std::string& context) {
  // For example, "Did you mean =?" and "InfixOperation" give {{"Did you mean =? in
  // InfixOperation", "Did you mean =?"}}. Since the outer list holds a single record and the inner
  // one two strings, an extra record or a further label makes the comparison fail.
  return {{label + " in " + context, label}};
}

// One table row. The expected reports are compared whole, so the number and order of the records
// count as well as their texts.
struct Case {
  std::string_view text;
  Reports expected;
};

// EXPECT lets the remaining rows run after a mismatch, and the streamed text tells which row
// failed.
void expect_reports(std::initializer_list<Case> cases) {
  for (const Case& c : cases) EXPECT_EQ(reports_of(c.text), c.expected) << c.text;
}

// Each near miss must give exactly one record, in the same wording and context, whichever part of
// the query holds the expression: RETURN, WHERE or UNWIND.
TEST(ExpressionDiagnosis, NearMissOperatorsSuggestTheOperatorMeant) {
  struct NearMiss {
    std::string_view written;
    std::string_view meant;
  };
  // Several spellings may lead to one operator: "!=", "=!", "!==" and "><" are all answered with
  // "<>". The written form is the whole run of symbols, so "===" is one near miss and not "=="
  // with a symbol left over.
  const NearMiss near_misses[] = {{"==", "="},  {"===", "="}, {"!=", "<>"}, {"=!", "<>"}, {"!==", "<>"},
                                  {"><", "<>"}, {"=>", ">="}, {"=<", "<="}, {"~=", "=~"}, {":|", "|:"},
                                  {"...", ".."}, {"**", "^"}, {"&&", "&"}};
  for (const NearMiss& n : near_misses) {
    // The spaces keep the run apart from its operands: "**" gives "RETURN a ** b", which must be
    // answered with "Did you mean ^?".
    const std::string text = "RETURN a " + std::string(n.written) + " b";
    EXPECT_EQ(reports_of(text), one_in_context("Did you mean " + std::string(n.meant) + "?", "InfixOperation"))
        << text;
  }
  expect_reports({
      // Where valid syntax ends the run begins: the left operand is n.x + 1.
      {"MATCH (n) WHERE n.x + 1 == 2 RETURN n", one_in_context("Did you mean =?", "InfixOperation")},
      {"UNWIND [1] AS x WITH x WHERE x != 1 RETURN x", one_in_context("Did you mean <>?", "InfixOperation")},
      {"UNWIND [1] == [2] AS x RETURN x", one_in_context("Did you mean =?", "InfixOperation")},
      // A run written with whitespace inside, or no near miss at all.
      {"RETURN a = = b", {{"malformed RegularQuery", "malformed RegularQuery"}}},
      {"RETURN a ! = b", {{"malformed RegularQuery", "malformed RegularQuery"}}},
      {"RETURN a |& b", {{"malformed RegularQuery", "malformed RegularQuery"}}},
      {"RETURN a $ b", {{"malformed RegularQuery", "malformed RegularQuery"}}},
  });
}

// The same suggestion is made for operators that are words. NOT is a prefix operator, so its fault
// is a missing operand instead, and "NOT NOT" reports that once, not once for each NOT. The last
// row shows that one bad item does not hide the next: its three records come in the order in which
// the faults stand in the text.
TEST(ExpressionDiagnosis, InfixWordsNotPrefixAndUnreadableItems) {
  expect_reports({
      {"RETURN a ANDD b", one_in_context("Did you mean AND?", "InfixOperation")},
      {"MATCH (n) WHERE n.x = 1 XAR n.y = 2 RETURN n", one_in_context("Did you mean XOR?", "InfixOperation")},
      {"RETURN 'abc' CONTANS 'b'", one_in_context("Did you mean CONTAINS?", "InfixOperation")},
      {"RETURN NOT", one_in_context("Missing Expression after 'NOT'", "PrefixOperation")},
      {"RETURN NOT NOT", one_in_context("Missing Expression after 'NOT'", "PrefixOperation")},
      {"MATCH (n) WHERE NOT RETURN n", one_in_context("Missing Expression after 'NOT'", "PrefixOperation")},
      // A word like no infix keyword: the item is malformed.
      {"RETURN a FOO b", {{"malformed Projection", "malformed Projection"}}},
      // Each item is diagnosed on its own, beside the separators.
      {"RETURN a == b,, c ANDD d",
       {{"Did you mean =? in InfixOperation", "Did you mean =?"},
        {"repeating , in Projection", "repeating ,"},
        {"Did you mean AND? in InfixOperation", "Did you mean AND?"}}},
  });
}

// Items inside brackets and braces are diagnosed one by one, so in "[1, a b, 2 ** 3]" the sound
// first item adds nothing and the other two give one record each. Separator faults name the
// literal that directly holds them, as the inner list does in "[[1,, 2]]". In a map the key and
// the value have messages of their own, and a fault inside a value is reported in the value's own
// context.
TEST(ExpressionDiagnosis, ListAndMapLiterals) {
  expect_reports({
      {"RETURN [a b]", {{"malformed Expression", "malformed Expression"}}},
      {"RETURN [1, a b, 2 ** 3]",
       {{"malformed Expression", "malformed Expression"}, {"Did you mean ^? in InfixOperation", "Did you mean ^?"}}},
      {"RETURN [1, 2,]", {{"trailing , in ListLiteral", "trailing ,"}}},
      {"RETURN [, 1]", {{"leading , in ListLiteral", "leading ,"}}},
      {"RETURN [[1,, 2]]", {{"repeating , in ListLiteral", "repeating ,"}}},
      {"RETURN [count(x y)]", one_in_context("Expected * but got 'x'", "CountStar")},
      {"RETURN [count x]", one_in_context("Expected * but got 'x'", "CountStar")},
      {"RETURN [all x]", {{"malformed QuantifiedFilterExpression", "malformed QuantifiedFilterExpression"}}},
      {"RETURN {a: 1, : 2}", one_in_context("Missing Key before ':'", "MapLiteral")},
      {"RETURN {a: }", one_in_context("Missing Value after ':'", "MapLiteral")},
      {"RETURN {a 1}", one_in_context("malformed Key", "MapLiteral")},
      {"RETURN {a: 1,, b: 2}", {{"repeating , in MapLiteral", "repeating ,"}}},
      {"RETURN {a: [1 == 2]}", one_in_context("Did you mean =?", "InfixOperation")},
  });
}

// ORDER with nothing after it lacks both BY and the expression, so it gives two records, the one
// for the expression first. With "ORDER n.x" only BY is missing, and with "ORDER BY" only the
// expression. Sort items and SKIP amounts are read as expressions, so operator suggestions work
// there too.
TEST(ExpressionDiagnosis, OrderByAndPagingParts) {
  expect_reports({
      {"MATCH (n) RETURN n ORDER n.x", one_in_context("Missing BY after 'ORDER'", "Projection")},
      {"MATCH (n) RETURN n ORDER BY", one_in_context("Missing Expression after 'ORDER BY'", "Projection")},
      {"MATCH (n) RETURN n ORDER",
       {{"Missing Expression after 'ORDER' in Projection", "Missing Expression after 'ORDER'"},
        {"Missing BY after 'ORDER' in Projection", "Missing BY after 'ORDER'"}}},
      {"MATCH (n) RETURN n ORDER BY n.x == 1 DESC, n.y", one_in_context("Did you mean =?", "InfixOperation")},
      {"MATCH (n) WITH n ORDER n.x LIMIT 1 RETURN n", one_in_context("Missing BY after 'ORDER'", "Projection")},
      {"MATCH (n) RETURN n SKIP 1 ** 2", one_in_context("Did you mean ^?", "InfixOperation")},
  });
}

// Each misspelt keyword gets its own record, in text order. In the second row even EDN is accepted
// as the closing word, which lets THN and ELS be reported; the last row has nothing that could
// close the CASE, and the whole projection is malformed instead.
TEST(ExpressionDiagnosis, CaseKeywordsAreSuggested) {
  expect_reports({
      {"RETURN CASE x WHN 1 THEN 2 END", one_in_context("Did you mean WHEN?", "CaseExpression")},
      {"RETURN CASE WHEN a THN b ELS c EDN",
       {{"Did you mean THEN? in CaseExpression", "Did you mean THEN?"},
        {"Did you mean ELSE? in CaseExpression", "Did you mean ELSE?"},
        {"Did you mean END? in CaseExpression", "Did you mean END?"}}},
      {"RETURN CASSE WHEN true THEN 1 END AS v", one_in_context("Did you mean CASE?", "CaseExpression")},
      // No END: no CASE to speak of.
      {"RETURN CASE WHEN a THEN b", {{"malformed Projection", "malformed Projection"}}},
  });
}

// The parts of a node pattern are expected in the order name, labels, properties. A part that is
// both repeated and late gives two records, as the second n in "(n :A {a: 1} n)" does, while "({a:
// 1} n)" has only one name and so gives just the position record. A third string in a record is a
// further label, which points at the unexpected tokens or at the part that matters for the order.
TEST(PatternDiagnosis, NodePatternParts) {
  expect_reports({
      {"MATCH (n foo) RETURN n",
       {{"expected Node Labels or Properties after n in NodePattern", "expected Node Labels or Properties after n",
         "unexpected foo after n"}}},
      {"MATCH (n:A 1 2) RETURN n",
       {{"expected Properties after :A in NodePattern", "expected Properties after :A", "unexpected 1 2 after :A"}}},
      {"MATCH (n {a: 1} 1) RETURN n", one_in_context("unexpected token(s) '1' after {a: 1}", "NodePattern")},
      // A name after another part is the variable written again, out of place.
      {"MATCH (n :A {a: 1} n) RETURN n",
       {{"superfluous occurence of Variable Name in NodePattern", "superfluous occurence of Variable Name",
         "first Variable Name"},
        {"wrong position of Variable Name in NodePattern", "wrong position of Variable Name",
         "expected before Labels"}}},
      {"MATCH (+) RETURN 1",
       one_in_context("Expected Variable Name or Node Labels or Properties but got '+'", "NodePattern")},
      {"MATCH ({a: 1} n) RETURN n",
       {{"wrong position of Variable Name in NodePattern", "wrong position of Variable Name",
         "expected before Properties"}}},
      {"MATCH (n:A {a: 1} :B) RETURN n",
       {{"superfluous occurence of Labels in NodePattern", "superfluous occurence of Labels", "first Labels"},
        {"wrong position of Labels in NodePattern", "wrong position of Labels", "expected before Properties"}}},
      {"MATCH (a {x: 1 == 2}) RETURN a", one_in_context("Did you mean =?", "InfixOperation")},
      {"CREATE (a)-[:R]->(b foo), (c)",
       {{"expected Node Labels or Properties after b in NodePattern", "expected Node Labels or Properties after b",
         "unexpected foo after b"}}},
      {"MATCH (a)--(b {k 1}) RETURN a", one_in_context("malformed Key", "MapLiteral")},
      // Two node patterns joined by two dashes in an expression; one dash
      // joins nothing.
      {"RETURN (a foo)--(b)",
       {{"expected Node Labels or Properties after a in NodePattern", "expected Node Labels or Properties after a",
         "unexpected foo after a"}}},
      {"RETURN (a foo)-(b)", {{"malformed Projection", "malformed Projection"}}},
      {"RETURN exists((a foo)--(b))",
       {{"malformed Projection", "malformed Projection"}}},  // inside a call: not read
  });
}

// A command that stops after its opening words is reported as malformed under the name of its
// rule. The lower-case rows show that the case of the words does not matter.
TEST(MalformedConstructs, CommandWordsAloneAreMalformed) {
  expect_reports({
      {"CREATE INDEX", {{"malformed CommandCreateIndex", "malformed CommandCreateIndex"}}},
      {"CREATE OR REPLACE INDEX", {{"malformed CommandCreateIndex", "malformed CommandCreateIndex"}}},
      {"CREATE CONSTRAINT", {{"malformed CommandCreateConstraint", "malformed CommandCreateConstraint"}}},
      {"DROP INDEX", {{"malformed CommandDropIndex", "malformed CommandDropIndex"}}},
      {"drop constraint", {{"malformed CommandDropConstraint", "malformed CommandDropConstraint"}}},
      {"PRAGMA", {{"malformed ZarnExtPragma", "malformed ZarnExtPragma"}}},
      {"explain", {{"malformed ZarnExtExplain", "malformed ZarnExtExplain"}}},
  });
  // With a body, the compliant error names the token it expected there.
  for (std::string_view text : {"CREATE OR REPLACE INDEX x", "DROP CONSTRAINT 1"}) {
    // Only the message of the first record is compared, so labels and later records are left open
    // here.
    EXPECT_EQ(reports_of(text).at(0).at(0), "Invalid Syntax") << text;
  }
}

// The tables above compare texts only. Here the primary label's span is cut out of the query,
// which shows the place that is marked.
TEST(MalformedConstructs, SpansCoverTheFaultyTokens) {
  // Only for texts that are refused and whose first record has a primary label: std::get throws on
  // another outcome, and the label is dereferenced without a test.
  const auto primary_span = [](std::string_view text) {
    FrontEndOutcome outcome = parse_query_text(text);
    // The record is a reference into outcome, so outcome has to stay a named local until the span
    // has been taken.
    const ErrorRecord& record = std::get<ErrorReport>(outcome).records.at(0);
    const SourceSpan span = report_input_for_record(record).primary->span;
    // The span is a half-open range of offsets into the text. For "RETURN a !== b" it is 9..12, so
    // substr(9, 3) gives "!==".
    return std::string(text.substr(span.start, span.end - span.start));
  };
  EXPECT_EQ(primary_span("CREATE OR REPLACE INDEX"), "CREATE OR REPLACE INDEX");
  EXPECT_EQ(primary_span("RETURN [count(x y)]"), "x");
  EXPECT_EQ(primary_span("RETURN [count x]"), "x");
  EXPECT_EQ(primary_span("RETURN [all(x IN [1] WHER x)]"), "(x IN [1] WHER x)");
  EXPECT_EQ(primary_span("RETURN a !== b"), "!==");
  EXPECT_EQ(primary_span("RETURN NOT NOT"), "NOT");
  // The label sits on the last part that was understood, n, and not on the unexpected a and b
  // after it.
  EXPECT_EQ(primary_span("MATCH (n a b) RETURN n"), "n");
  EXPECT_EQ(primary_span("RETURN {k: 1, : 2}"), ":");
}

TEST(ExpressionDiagnosis, BrokenInputOfAnyDepthOrLengthEndsInAReport) {
  // Writes open and close depth times around a single inner text: nested(2, "[", "a b", "]") gives
  // "RETURN [[a b]]".
  const auto nested = [](std::size_t depth, std::string_view open, std::string_view inner, std::string_view close) {
    std::string text = "RETURN ";
    for (std::size_t i = 0; i < depth; ++i) text += open;
    text += inner;
    for (std::size_t i = 0; i < depth; ++i) text += close;
    return text;
  };
  // Shallow: the fault deep inside is found.
  EXPECT_EQ(reports_of(nested(20, "[", "a b", "]")), (Reports{{"malformed Expression", "malformed Expression"}}));
  EXPECT_EQ(reports_of(nested(20, "{k: ", "1 == 2", "}")), one_in_context("Did you mean =?", "InfixOperation"));
  // Deeper than the diagnosis descends, or than the grammar nests: a report
  // all the same, never a crash.
  for (const std::string& text :
       {nested(100, "[", "a b", "]"), nested(5000, "[", "a b", "]"), nested(5000, "{k: ", "1 == 2", "}"),
        nested(3000, "(", "a b", ")"), nested(3000, "[(n {k: ", "1 2", "})]"),
        nested(2000, "CASE WHEN ", "a THN b", " THEN 1 END"), std::string("RETURN count("),
        std::string("MATCH (n) RETURN n, count(")}) {
    // Only the kind of outcome is checked for these texts, so the message given at great depth may
    // change freely. The last two inputs fail in another way, by leaving a group open.
    const FrontEndOutcome outcome = parse_query_text(text);
    EXPECT_TRUE(std::holds_alternative<ErrorReport>(outcome)) << text.substr(0, 60);
  }
  // A long flat list with one fault at its end.
  std::string wide = "RETURN [";
  // This makes 20000 sound items at nesting depth one, so length alone is tested and not the
  // handling of depth.
  for (int i = 0; i < 20000; ++i) wide += "1, ";
  wide += "a b]";
  // Exactly one record is expected, so none of the sound items may add a report of its own.
  EXPECT_EQ(reports_of(wide), (Reports{{"malformed Expression", "malformed Expression"}}));
}

}  // namespace
}  // namespace zarn::ql
