// Syntax errors as a host sees them: a refused text fails with ZARN_EERR and
// a report that says what is wrong in the user's terms.

#include <gtest/gtest.h>

#include <string>

#include "memory_db_test.h"

namespace {

using zarn_test::MemoryDbTest;

// With no newline in the text, find gives npos and substr keeps all of it, so a one-line message
// comes back whole.
std::string report_first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

// Calls zarn_run directly because the status code is checked along with the message. Only the
// first line is compared here; the drawing below it has its own test.
TEST_F(MemoryDbTest, RefusedTextsAreReportedInTheUsersTerms) {
  struct Case {
    const char* cypher;
    const char* message;
  };
  // The message names the grammar part the fault lies in. MTACH is close enough to a keyword to
  // get a suggestion, while X only yields a malformed Statement.
  const Case cases[] = {
      {"MATCH (n)", "Error: Missing RETURN Clause after 'MATCH (n)' in SingleQuery"},
      {"MTACH (n) RETURN n", "Error: Did you mean MATCH? in Statement"},
      {"MATCH (n) RETURN n RETURN n", "Error: superfluous occurence of RETURN Clause in SingleQuery"},
      {"RETURN 1;;", "Error: trailing ; in StatementSeparation"},
      {"MATCH (n) RETURN n LIMIT 1 SKIP 2", "Error: wrong position of SKIP Clause in Projection"},
      {"UNWIND [1] AS x RETURN , x", "Error: leading , in Projection"},
      {"UNWIND [1] AS x RETURN x,, x", "Error: repeating , in Projection"},
      {"UNWIND [1] AS x RETURN x, x,", "Error: trailing , in Projection"},
      {"MATCH (n) RETURN n WHERE n.x = 1", "Error: malformed Projection"},
      {"MATCH (n) RETURN n AS", "Error: Missing Variable Name after 'AS' in Projection"},
      {"CALL db.foo(1,,2)", "Error: repeating , in ExplicitProcedureInvocation"},
      {"CALL db..foo(1)", "Error: repeating . in ExplicitProcedureInvocation"},
      {"X (n) RETURN n", "Error: malformed Statement"},
      {"1 RETURN 1", "Error: malformed Statement"},
      {"MATCH (n :A {a: 1} n) RETURN n", "Error: superfluous occurence of Variable Name in NodePattern"},
      {"MATCH (n) WHERE n.x = RETURN n", "Error: Invalid Syntax"},  // nothing to add: the compliant error stands
  };
  for (const Case& c : cases) {
    // Reset for each case, so a message left by the case before cannot satisfy this one.
    char* err = nullptr;
    EXPECT_EQ(zarn_run(db_, c.cypher, &err), ZARN_EERR) << c.cypher;
    EXPECT_EQ(report_first_line(zarn_test::take(err)), c.message) << c.cypher;
  }
}

// Compares the whole drawing. The second RETURN starts at column 20, counted from 1, hence [1:20],
// and each underline spans the 8 characters of its "RETURN n".
TEST_F(MemoryDbTest, ReportsLabelTheFaultyPartsOfTheText) {
  EXPECT_EQ(run("MATCH (n) RETURN n RETURN n"),
            "Error: superfluous occurence of RETURN Clause in SingleQuery\n"
            "   ╭─[1:20]\n"
            "   │\n"
            " 1 │ MATCH (n) RETURN n RETURN n\n"
            "   │           ───┬──── ───┬────\n"
            "   │              │        ╰── superfluous occurence of RETURN Clause\n"
            "   │              ╰── first RETURN Clause\n"
            "───╯\n");
}

TEST_F(MemoryDbTest, AStatementWithAFaultRunsNothingOfTheText) {
  EXPECT_EQ(report_first_line(run("CREATE (:A); MATCH (n:A)")),
            "Error: Missing RETURN Clause after 'MATCH (n:A)' in SingleQuery");
  // Zero nodes shows that the CREATE before the semicolon did not run, though it is well formed.
  // This must be counted before the last statement, which does create a node.
  EXPECT_EQ(cells("MATCH (n) RETURN count(n)"), (std::vector<std::string>{"int:0"}));
  // A query part may end with an updating clause; a WITH starts a block that
  // may read again.
  EXPECT_EQ(run("CREATE (a:A) WITH a MATCH (b) RETURN count(b)"), "ok");
}

}  // namespace
