// EXPLAIN tables read back into a trace, and the trace's compact text.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/explain/explain_compact.h"
#include "core/explain/explain_trace.h"

namespace zarn::explain {
namespace {

using Row = std::vector<std::string>;

// The builders below imitate the tables an explained plan yields. A table's kind shows only in its
// column names, so these must match what build_explain_trace looks for.
ExplainTable header() { return {{"section", "note"}, {{"zarn EXPLAIN", "..."}}}; }
ExplainTable plan_row(const std::string& id, const std::string& cypher) {
  return {{"plan_id", "section", "cypher"}, {{id, "cypher", cypher}}};
}
// The group id gets a "g" suffix so that it cannot be mistaken for the op index. The default note
// is the text NULL, which the trace reads as no note.
ExplainTable step_row(const std::string& plan, const std::string& op_index, const std::string& title,
                      const std::string& note = "NULL") {
  return {{"plan_id", "group_id", "op_index", "phase", "title", "source", "note"},
          {{plan, op_index + "g", op_index, "runtime", title, "Op::Exec", note}}};
}
// Plan and group are fixed at "1" whatever step comes before, so a statement finds its step by
// position in the list, not by these ids.
ExplainTable statement_row(const std::string& stmt_id, const std::string& kind, const std::string& sql) {
  return {{"plan_id", "group_id", "stmt_id", "kind", "sql", "note"}, {{"1", "1", stmt_id, kind, sql, "NULL"}}};
}
// Each detail becomes one row; an empty list gives a table with the right columns and no rows.
ExplainTable query_plan(std::vector<std::string> details) {
  ExplainTable table{{"id", "parent", "notused", "detail"}, {}};
  for (auto& detail : details) table.rows.push_back(Row{"2", "0", "0", std::move(detail)});
  return table;
}

constexpr const char* kNoPragmaPlan = "no EXPLAIN QUERY PLAN output for statement kind 'PRAGMA'";

// Steps that only run engine code or set things up are left out, and the
// kept steps are numbered without them.
TEST(ExplainTraceTest, KeepsOnlyStepsWithPlannableWork) {
  const ExplainTrace trace = build_explain_trace({
      header(),
      plan_row("1", "EXPLAIN\nMATCH (n)\r\nEXPLAIN\nRETURN n  "),
      step_row("1", "0", "Runtime callback"),
      step_row("1", "1", "Ensure bind source"),
      statement_row("1", "SELECT", "SELECT 1"),
      query_plan({"SCAN x"}),
      step_row("1", "2", "Migrate database", "Explicit schema migration"),
      step_row("1", "3", "Create temp table"),
      statement_row("1", "EXEC-DDL", "CREATE TEMP TABLE t(a)"),
      query_plan({"no EXPLAIN QUERY PLAN output for statement kind 'CREATE'"}),
      step_row("1", "4", "Execute SQL batch"),
      statement_row("1", "EXEC-PRAGMA", "PRAGMA foreign_keys"),
      query_plan({kNoPragmaPlan}),
      step_row("1", "5", "Create temp table", "   "),
      statement_row("1", "EXEC-DDL", "CREATE TEMP TABLE u(a)"),
      query_plan({"no EXPLAIN QUERY PLAN output for statement kind 'CREATE'"}),
      statement_row("2", "EXEC-INSERT", "INSERT INTO u SELECT 1"),
      query_plan({}),
      step_row("1", "6", "Return result", "Final projected SELECT"),
      statement_row("1", "SELECT", "SELECT a FROM u"),
      query_plan({"SCAN u", "USE TEMP B-TREE FOR ORDER BY"}),
  });
  ASSERT_EQ(trace.plans.size(), 1u);
  const ExplainPlan& plan = trace.plans[0];
  // Only an EXPLAIN line at the very start is removed; the one further down belongs to the query.
  // Line ends become plain newlines and trailing spaces go.
  EXPECT_EQ(plan.cypher, "MATCH (n)\nEXPLAIN\nRETURN n");
  ASSERT_EQ(plan.steps.size(), 2u);
  EXPECT_EQ(plan.steps[0].number, 1u);
  EXPECT_EQ(plan.steps[0].op_index, "5");
  // A note of only spaces counts as none, just as the text NULL does for the statement below.
  EXPECT_EQ(plan.steps[0].note, std::nullopt);
  ASSERT_EQ(plan.steps[0].statements.size(), 1u);
  EXPECT_EQ(plan.steps[0].statements[0].stmt_id, "2");
  EXPECT_EQ(plan.steps[0].statements[0].note, std::nullopt);
  EXPECT_EQ(plan.steps[1].number, 2u);
  EXPECT_EQ(plan.steps[1].note, "Final projected SELECT");
  EXPECT_EQ(plan.steps[1].statements[0].sqlite_plan,
            (std::vector<std::string>{"SCAN u", "USE TEMP B-TREE FOR ORDER BY"}));
}

// Plan 9 is first met through its step, before its Cypher row arrives; the later row fills in the
// same plan. Plans keep the order in which they were first seen, so 9 comes before 8. The
// unrelated table does not cut the step off from the statement after it, and the step tables with
// no row or too few cells add nothing.
TEST(ExplainTraceTest, PlansAreFoundByIdAndOddTablesSkipped) {
  const ExplainTrace trace = build_explain_trace({
      step_row("9", "0", "Return result"),
      ExplainTable{{"unrelated"}, {{"x"}}},
      statement_row("1", "SELECT", "SELECT 1"),
      query_plan({"SCAN a"}),
      ExplainTable{{"plan_id", "group_id", "op_index", "phase", "title", "source"}, {}},  // no rows
      ExplainTable{{"plan_id", "group_id", "op_index", "phase", "title", "source"}, {{"9", "1"}}},  // short row
      plan_row("8", "  explain analyze  \nRETURN 1"),
      plan_row("9", "EXPLAIN RETURN 2"),
  });
  ASSERT_EQ(trace.plans.size(), 2u);
  EXPECT_EQ(trace.plans[0].plan_id, "9");
  EXPECT_EQ(trace.plans[0].cypher, "EXPLAIN RETURN 2");  // EXPLAIN on the query's line stays
  ASSERT_EQ(trace.plans[0].steps.size(), 1u);
  EXPECT_EQ(trace.plans[0].steps[0].statements.at(0).sqlite_plan, std::vector<std::string>{"SCAN a"});
  // An opening line of EXPLAIN ANALYZE is dropped as well, in any letter case and with spaces
  // around it.
  EXPECT_EQ(trace.plans[1].cypher, "RETURN 1");
  EXPECT_TRUE(build_explain_trace({}).plans.empty());
}

// Builds a statement without a note, so the rendered text below depends only on its id, kind, SQL
// and plan.
ExplainStatement statement(std::string stmt_id, std::string kind, std::string sql, std::vector<std::string> plan) {
  return ExplainStatement{std::move(stmt_id), std::move(kind), std::move(sql), std::move(plan), std::nullopt};
}

// Statements are numbered 1.1 and 1.2 when a step has several, and left unnumbered when it has
// one. The SQLITE part appears only for an informative plan, so "empty statement" prints none,
// while the skipped changes() probe is shown. A step's note is printed only when the step has no
// statements. The second plan, with blank Cypher and no steps, prints nothing.
TEST(ExplainCompactTest, RendersPlansStepsAndInformativePlans) {
  ExplainTrace trace;
  ExplainPlan plan{"1", "CREATE (:A)\nRETURN 1", {}};
  ExplainStep two{"2", "1", "runtime", "Create node rows", "Op::Exec", {}, "2 statement(s) in batch", 1};
  two.statements.push_back(statement("1", "EXEC-INSERT", "INSERT INTO node(id)\nSELECT 1", {"SCAN t"}));
  two.statements.push_back(statement("2", "EXEC-INSERT", "", {"empty statement"}));
  ExplainStep one{"3", "2", "runtime", "Return result", "Op::YieldSelect", {}, "Final projected SELECT", 2};
  one.statements.push_back(statement(
      "1", "SELECT", "SELECT changes()",
      {"EXPLAIN QUERY PLAN skipped because this statement reads changes(); the planner probe could reset the value "
       "before execution"}));
  ExplainStep bare{"4", "3", "runtime", "Vacuum database", "Op::VacuumDatabase", {}, "outside transactions", 3};
  // The steps are copied here, so their statements have to be added before this line.
  plan.steps = {two, one, bare};
  trace.plans.push_back(plan);
  trace.plans.push_back(ExplainPlan{"2", "  ", {}});
  EXPECT_EQ(render_explain_compact(trace),
            "\n== zarn EXPLAIN ==\n"
            "Cypher -> Zarn steps -> transpiled SQL -> SQLite optimizer\n\n"
            "CYPHER  [plan 1]\n"
            "  CREATE (:A)\n"
            "  RETURN 1\n"
            "\n"
            "== STEP 1: Create node rows ==\n"
            "SQL 1.1  [EXEC-INSERT]\n"
            "  INSERT INTO node(id)\n"
            "  SELECT 1\n"
            "SQLITE\n"
            "  - SCAN t\n"
            "\n"
            "SQL 1.2  [EXEC-INSERT]\n"
            "  \n"
            "\n"
            "== STEP 2: Return result ==\n"
            "SQL      [SELECT]\n"
            "  SELECT changes()\n"
            "SQLITE\n"
            "  - EXPLAIN QUERY PLAN skipped because this statement reads changes(); the planner probe could reset "
            "the value before execution\n"
            "\n"
            "== STEP 3: Vacuum database ==\n"
            "note: outside transactions\n"
            "\n");
  // A trace without plans gives an empty string, without even the banner.
  EXPECT_EQ(render_explain_compact(ExplainTrace{}), "");
}

// A plan is uninformative when it has no rows or only a note that there was nothing to plan. A
// failed prepare does tell the reader something, and one real row makes the whole plan
// informative.
TEST(ExplainCompactTest, InformativePlans) {
  const struct {
    std::vector<std::string> plan;
    bool informative;
  } cases[] = {
      {{}, false},
      {{kNoPragmaPlan}, false},
      {{"empty statement"}, false},
      {{"prepare failed: no such table: x; SQL: EXPLAIN QUERY PLAN SELECT 1 FROM x"}, true},
      {{"SCAN t"}, true},
      {{"empty statement", "SCAN t"}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_informative_plan(c.plan), c.informative) << c.plan.size();
}

}  // namespace
}  // namespace zarn::explain
