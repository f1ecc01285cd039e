// Faults inside expressions, patterns and commands as a host sees them: the
// refused text fails with ZARN_EERR and a report naming the fault.

#include <gtest/gtest.h>

#include <string>

#include "memory_db_test.h"

namespace {

using zarn_test::MemoryDbTest;

// Runs faulty Cypher and compares the error report with the expected text. Most faults are checked
// by the report's first line alone, which this helper cuts off, or the whole text if it has no
// newline; one test compares a complete report with its drawing.
std::string first_line_of(const std::string& text) { return text.substr(0, text.find('\n')); }

TEST_F(MemoryDbTest, ExpressionAndPatternFaultsAreReported) {
  struct Case {
    const char* cypher;
    const char* message;
  };
  // A near miss of a known word gets a suggestion, as WHN does; other faults are named by the
  // grammar rule they break.
  const Case cases[] = {
      {"UNWIND [1, 2] AS a RETURN a == 1", "Error: Did you mean =? in InfixOperation"},
      {"UNWIND [1, 2] AS a RETURN a = = 1", "Error: malformed RegularQuery"},
      {"UNWIND [1, 2] AS a RETURN a != 1", "Error: Did you mean <>? in InfixOperation"},
      {"UNWIND [1, 2] AS a RETURN a > 0 ANDD a < 2", "Error: Did you mean AND? in InfixOperation"},
      {"RETURN [a b]", "Error: malformed Expression"},
      {"RETURN CASE 1 WHN 1 THEN 2 END", "Error: Did you mean WHEN? in CaseExpression"},
      {"MATCH (n foo) RETURN n", "Error: expected Node Labels or Properties after n in NodePattern"},
      {"CREATE INDEX", "Error: malformed CommandCreateIndex"},
  };
  for (const Case& c : cases) {
    char* err = nullptr;
    EXPECT_EQ(zarn_run(db_, c.cypher, &err), ZARN_EERR) << c.cypher;
    EXPECT_EQ(first_line_of(zarn_test::take(err)), c.message) << c.cypher;
  }
}

// The position is line and column, both from 1: in "MATCH (n foo)" the n is character 8, hence
// [1:8]. The second marker is three wide, like foo.
TEST_F(MemoryDbTest, ANodePatternFaultLabelsTheStrayTokens) {
  EXPECT_EQ(run("MATCH (n foo) RETURN n"),
            "Error: expected Node Labels or Properties after n in NodePattern\n"
            "   ╭─[1:8]\n"
            "   │\n"
            " 1 │ MATCH (n foo) RETURN n\n"
            "   │        ┬ ─┬─\n"
            "   │        │  ╰── unexpected foo after n\n"
            "   │        ╰── expected Node Labels or Properties after n\n"
            "───╯\n");
}

TEST_F(MemoryDbTest, AnUnfinishedCountIsReportedWithoutReadingPastTheText) {
  for (const char* cypher : {"RETURN count(", "RETURN [count x]", "RETURN [count(x y)]"}) {
    char* err = nullptr;
    EXPECT_EQ(zarn_run(db_, cypher, &err), ZARN_EERR) << cypher;
    // rfind from position 0 matches only at the start, so this tests the prefix and leaves the
    // wording open.
    EXPECT_EQ(zarn_test::take(err).rfind("Error: ", 0), 0u) << cypher;
  }
}

}  // namespace
