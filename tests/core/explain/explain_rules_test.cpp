// How EXPLAIN names steps and statements and which statements SQLite is
// asked to plan, and the tables an explained plan yields from the stream.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "base/sqlite_handle.h"
#include "core/database.h"
#include "core/explain/explain_items.h"
#include "core/explain/explain_trace.h"
#include "core/statement_stream.h"

namespace zarn::explain {
namespace {

namespace op = engine::op;

// The rules look at the whole batch and their order decides. The first batch also fills
// label_group_member, but its node insert wins; a batch that creates __new_1 and then inserts
// nodes is titled for the rows, and gets "Allocate node ids" only when the create stands alone.
// DROP likewise wins over CREATE TEMP TABLE. Matching ignores letter case, and a batch that fits
// no rule falls back to "Execute SQL batch".
TEST(ExplainRules, ExecStepTitleTakesTheFirstMatchingRule) {
  const struct {
    const char* batch;
    const char* title;
  } cases[] = {
      {"INSERT OR IGNORE INTO label_group_member VALUES (1); INSERT INTO node(id) SELECT 1", "Create node rows"},
      {"insert into edge(id, from_node, to_node, type_id) select 1, 2, 3, 4", "Create relationship rows"},
      {"CREATE TEMP TABLE __new_1(id); INSERT INTO node(label_group_id) SELECT 1", "Create node rows"},
      {"INSERT INTO edge(from_node, to_node, type_id) SELECT 1, 2, 3", "Create relationship rows"},
      {"INSERT OR IGNORE INTO label_group(id) VALUES (3)", "Resolve node label groups"},
      {"INSERT OR REPLACE INTO node_property VALUES (1)", "Write node properties"},
      {"INSERT OR REPLACE INTO edge_property VALUES (1)", "Write relationship properties"},
      {"UPDATE __binds_2 SET a__id = 1", "Backfill created ids into binds"},
      {"UPDATE __binds_2 SET a = 1", "Execute SQL batch"},  // no __id: not a backfill
      {"CREATE TEMP TABLE __new_rel_1(id)", "Allocate relationship ids"},
      {"CREATE TEMP TABLE __new_1(id)", "Allocate node ids"},
      {"DROP TABLE IF EXISTS temp.x; CREATE TEMP TABLE x(a)", "Drop temp table"},
      {"CREATE TEMP TABLE x(a)", "Create temp table"},
      {"DELETE FROM node", "Execute SQL batch"},
  };
  for (const auto& c : cases) EXPECT_EQ(exec_step_title(c.batch), c.title) << c.batch;
}

// Only a leading SELECT keeps its bare name. CREATE, DROP and ALTER share EXEC-DDL, other keywords
// get the EXEC- prefix, and text without a leading keyword becomes EXEC-SQL. A WITH query counts
// as EXEC-WITH even when it only reads, because the keyword alone decides.
TEST(ExplainRules, StatementKindFollowsTheLeadingKeyword) {
  const struct {
    const char* sql;
    const char* kind;
  } cases[] = {
      {"SELECT 1", "SELECT"},
      {"  /* c */ insert into t values (1)", "EXEC-INSERT"},
      {"UPDATE t SET a = 1", "EXEC-UPDATE"},
      {"DELETE FROM t", "EXEC-DELETE"},
      {"WITH x AS (SELECT 1) SELECT * FROM x", "EXEC-WITH"},
      {"CREATE TEMP TABLE t(a)", "EXEC-DDL"},
      {"drop table t", "EXEC-DDL"},
      {"ALTER TABLE t ADD b", "EXEC-DDL"},
      {"PRAGMA foreign_keys", "EXEC-PRAGMA"},
      {"ANALYZE", "EXEC-ANALYZE"},
      {"", "EXEC-SQL"},
      {"(SELECT 1)", "EXEC-SQL"},
  };
  for (const auto& c : cases) EXPECT_EQ(statement_kind(c.sql), c.kind) << c.sql;
}

// The same op gets a different title by its table name: __binds_3 is a bind table, scratch a plain
// temporary one. Statement counts come from real splitting, so the quoted semicolon in "SELECT 1;
// SELECT ';'" leaves the count at 2.
TEST(ExplainRules, StepRecordsByStepKind) {
  const struct {
    engine::Op op;
    const char* title;
    const char* source;
    const char* note;
  } cases[] = {
      {op::BeginDeferred{}, "Begin read transaction", "Op::BeginDeferred", "Standalone execution only"},
      {op::CreateOrTruncateBind{{"__binds_3", {"a"}}}, "Prepare bind table", "Op::CreateOrTruncateBind",
       "Create/truncate __binds_3"},
      {op::CreateOrTruncateBind{{"scratch", {"a"}}}, "Prepare temp table", "Op::CreateOrTruncateBind",
       "Create/truncate scratch"},
      {op::InsertSelect{{"__binds_3", {"a"}}, "SELECT 1"}, "Populate bind rows", "Op::InsertSelect",
       "Insert rows into __binds_3"},
      {op::InsertSelect{{"scratch", {"a"}}, "SELECT 1"}, "Insert SELECT results", "Op::InsertSelect",
       "Insert rows into scratch"},
      {op::Exec{"SELECT 1; SELECT ';'"}, "Execute SQL batch", "Op::Exec", "2 statement(s) in batch"},
      {op::WholeGraphClear{"DELETE FROM edge; DELETE FROM node"}, "Whole graph clear", "Op::WholeGraphClear",
       "2 statement(s) in batch; standalone execution disables FK checks temporarily"},
      {op::CallbackFn{}, "Runtime callback", "Op::CallbackFn", "Runtime callback executed inside explain savepoint"},
      {op::CallbackFnStandaloneTx{}, "Standalone Runtime callback", "Op::CallbackFnStandaloneTx",
       "Runtime callback executed only for standalone write transactions"},
      {op::BindRowsSource{"rows", {"a", "b"}, nullptr}, "Bind row source", "Op::BindRowsSource",
       "Bind temp row source rows (2 cols, 0 rows)"},
      {op::EnsureBindSource{"rows"}, "Ensure bind source", "Op::EnsureBindSource", "Ensure BIND('rows') exists"},
  };
  for (const auto& c : cases) {
    // The arguments are the plan id and the op's zero-based index. The group id is that index plus
    // one, hence 5 for index 4.
    const ExplainStepRecord record = explain_step_record(7, 4, c.op);
    EXPECT_EQ(record.title, c.title);
    EXPECT_EQ(record.source, c.source);
    EXPECT_EQ(record.note, c.note);
    EXPECT_EQ(record.phase, "runtime");
    EXPECT_EQ(record.plan_id, 7u);
    EXPECT_EQ(record.op_index, 4u);
    EXPECT_EQ(record.group_id, 5u);
  }
}

// A call is the whole word changes, in any letter case, followed by an opening parenthesis with
// optional whitespace between. Longer names such as total_changes and changes2 do not count, nor
// does a column called changes without a parenthesis.
TEST(ExplainRules, ChangesCallsAreRecognisedAsAWord) {
  const struct {
    const char* sql;
    bool reads;
  } cases[] = {
      {"SELECT changes()", true},
      {"SELECT CHANGES \n\t ()", true},
      {"SELECT total_changes()", false},
      {"SELECT changes_count FROM t", false},
      {"SELECT changes FROM t", false},
      {"SELECT x.changes, 1 FROM t AS x", false},
      {"SELECT changes2()", false},
  };
  for (const auto& c : cases) EXPECT_EQ(reads_changes(c.sql), c.reads) << c.sql;
}

// Runs the SQL that explain_query_plan_sql builds for a statement, so notes and real plans are
// read through the same four-column table.
class ExplainQueryPlanTest : public ::testing::Test {
 protected:
  // The column changes_count lets a test plan a statement whose text contains "changes" without
  // calling the function.
  void SetUp() override { sqlite::exec_batch(db_.connection(), "CREATE TABLE t(a, changes_count)"); }

  // The detail column of the plan table of sql.
  std::vector<std::string> details(const std::string& sql) {
    ResultTable table(db_.connection(), explain_query_plan_sql(db_.connection(), sql), {}, std::nullopt);
    // Checked on every call, so a note that replaces a plan must have the same columns as SQLite's
    // own output.
    EXPECT_EQ(table.columns(), (std::vector<std::string>{"id", "parent", "notused", "detail"}));
    std::vector<std::string> out;
    for_each_table_row(table, [&](const auto& row) { out.emplace_back(row.at(3).text()); });
    return out;
  }

  Database db_ = Database::open_in_memory();
};

// Each refusal comes back as one row whose detail explains it, not as an exception. The statement
// is never run here; only the SQL that describes its plan is.
TEST_F(ExplainQueryPlanTest, NotesReplacePlansSQLiteCannotGiveSafely) {
  EXPECT_EQ(details("  \n "), std::vector<std::string>{"empty statement"});
  EXPECT_EQ(details("PRAGMA foreign_keys"),
            std::vector<std::string>{"no EXPLAIN QUERY PLAN output for statement kind 'PRAGMA'"});
  EXPECT_EQ(details("CREATE TEMP TABLE x(a)"),
            std::vector<std::string>{"no EXPLAIN QUERY PLAN output for statement kind 'CREATE'"});
  EXPECT_EQ(details("SELECT changes()"),
            std::vector<std::string>{"EXPLAIN QUERY PLAN skipped because this statement reads changes(); the planner "
                                     "probe could reset the value before execution"});
  // A statement that SQLite cannot prepare is also reported as a row, with the error and the full
  // probe text including its EXPLAIN QUERY PLAN prefix.
  EXPECT_EQ(details("SELECT a FROM missing_table"),
            std::vector<std::string>{"prepare failed: no such table: missing_table; SQL: EXPLAIN QUERY PLAN SELECT a "
                                     "FROM missing_table"});
}

// These sit close to the refused cases: a column name that begins with changes, surrounding
// spaces, and writes. Table t has no index, so each plan is a single full scan.
TEST_F(ExplainQueryPlanTest, PlannableStatementsGetSQLitesPlan) {
  for (const char* sql : {"SELECT changes_count FROM t", " UPDATE t SET a = 1 ", "DELETE FROM t WHERE a = 'x'"}) {
    const auto rows = details(sql);
    // Stops before rows[0] is read, which would be out of range for an empty result.
    ASSERT_EQ(rows.size(), 1u) << sql;
    EXPECT_TRUE(rows[0].starts_with("SCAN t")) << rows[0];
  }
}

// Explained plans run through the stream, tables read as the entry points
// read them (text cells).
class ExplainStreamTest : public ::testing::Test {
 protected:
  sqlite3* conn() { return db_.connection(); }
  // Reads a single integer on the same connection, so it also sees temporary tables and any change
  // not yet rolled back.
  std::int64_t count(const std::string& sql) { return sqlite::query_int(conn(), sql.c_str()); }

  // Wraps the ops in one plan, drains the stream and copies each table into strings. The stream is
  // local, so it is gone on return, and what a caller then queries is the database after the
  // explain has ended.
  std::vector<ExplainTable> explained_tables(std::vector<engine::Op> ops) {
    std::vector<engine::StatementPlan> plans;
    plans.push_back(engine::StatementPlan{std::move(ops), true});
    StatementStream stream(db_, std::move(plans), ExecOptions{}, "EXPLAIN X");
    std::vector<ExplainTable> tables;
    // Each table is read to its end before the next is asked for, since later statements run on
    // the same connection.
    while (auto table = stream.next_table()) {
      ExplainTable read{table->columns(), {}};
      for_each_table_row(*table, [&](const auto& row) {
        std::vector<std::string> cells;
        for (const auto& value : row) {
          const bool integer = value.kind() == types::ResultKind::Integer;
          // Integer cells such as plan_id become decimal text; the other cells are read through
          // text().
          cells.push_back(integer ? std::to_string(std::get<std::int64_t>(value.data)) : std::string(value.text()));
        }
        read.rows.push_back(std::move(cells));
      });
      tables.push_back(std::move(read));
    }
    return tables;
  }

  Database db_ = Database::open_in_memory();
};

// Statements run inside the savepoint in order, so a later statement's plan
// sees the temporary table an earlier one made; nothing survives the plan.
TEST_F(ExplainStreamTest, StepsRunInsideARolledBackSavepoint) {
  sqlite::exec_batch(conn(), "CREATE TABLE kept(a)");
  // A C++ counter is not undone by a rollback, while the row the callback inserts is. Together
  // they show that the callback ran once and that its write was discarded.
  int callbacks = 0;
  const auto tables = explained_tables({
      op::BeginImmediate{},
      op::Exec{"CREATE TEMP TABLE scratch(a); INSERT INTO scratch SELECT a FROM kept"},
      op::CallbackFn{[&](sqlite3* db) {
        ++callbacks;
        sqlite::exec_batch(db, "INSERT INTO kept VALUES (1)");
      }},
      op::YieldSelect{"SELECT a FROM scratch", {}},
      op::Commit{},
  });
  EXPECT_EQ(callbacks, 1);
  EXPECT_EQ(count("SELECT count(*) FROM kept"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM sqlite_temp_master WHERE name = 'scratch'"), 0);
  // Autocommit is back on only when no transaction or savepoint is left open.
  EXPECT_EQ(sqlite3_get_autocommit(conn()), 1);

  // The first and last column names are enough to tell the kinds of table apart. After the header
  // and the Cypher text come the Exec step, its two statements each followed by a plan, the
  // callback step, then the YieldSelect step with its statement and plan: 11 tables.
  // BeginImmediate and Commit add no row.
  std::vector<std::string> shapes;
  for (const auto& t : tables) shapes.push_back(t.columns.front() + "/" + t.columns.back());
  EXPECT_EQ(shapes, (std::vector<std::string>{"section/note", "plan_id/cypher", "plan_id/note", "plan_id/note",
                                              "id/detail", "plan_id/note", "id/detail", "plan_id/note",
                                              "plan_id/note", "plan_id/note", "id/detail"}));
  // The INSERT's plan reads the temp table made by the statement before it.
  EXPECT_EQ(tables[6].rows.at(0).at(3), "SCAN kept");
  const ExplainTrace trace = build_explain_trace(tables);
  // The callback step has no statement to plan, so of the three steps in the stream the trace
  // keeps two.
  ASSERT_EQ(trace.plans.size(), 1u);
  EXPECT_EQ(trace.plans[0].cypher, "EXPLAIN X");
  ASSERT_EQ(trace.plans[0].steps.size(), 2u);
  EXPECT_EQ(trace.plans[0].steps[0].title, "Create temp table");
  EXPECT_EQ(trace.plans[0].steps[0].statements.size(), 1u);  // the INSERT; the DDL is left out
  EXPECT_EQ(trace.plans[0].steps[1].title, "Return result");
  EXPECT_EQ(trace.plans[0].steps[1].number, 2u);
  // The op index still counts every op of the plan, with BeginImmediate at 0, while the step
  // number counts kept steps only. The same step is therefore number 2 and op 3.
  EXPECT_EQ(trace.plans[0].steps[1].op_index, "3");
  // The plan of a later step names the table that an earlier step created, which works only
  // because the steps really ran.
  EXPECT_EQ(trace.plans[0].steps[1].statements.at(0).sqlite_plan, std::vector<std::string>{"SCAN scratch"});
}

// Texts travel as SQL string literals: a quote is doubled in the SQL and
// read back single.
TEST_F(ExplainStreamTest, QuotesInNamesSurviveTheStepRow) {
  // The name carries its own double quotes as an SQL identifier and a single quote inside them,
  // which would end a string literal if left undoubled.
  const op::CreateOrTruncateBind quoted{{"\"it's\"", {"a"}}};
  const auto tables = explained_tables({quoted});
  ASSERT_GE(tables.size(), 3u);
  // Table 2 is the first step row, after the header and the Cypher row, and cell 6 is its note.
  EXPECT_EQ(tables[2].rows.at(0).at(6), "Create/truncate \"it's\"");
  EXPECT_NE(explain_step_row_sql(explain_step_record(1, 0, quoted)).find("'Create/truncate \"it''s\"'"),
            std::string::npos);
}

// A failing statement ends the plan with the batch runner's message; the
// savepoint is rolled back when the stream goes.
TEST_F(ExplainStreamTest, AFailingStepRollsEverythingBack) {
  sqlite::exec_batch(conn(), "CREATE TABLE kept(a)");
  std::vector<engine::StatementPlan> plans;
  // The first INSERT succeeds before the second fails, so an empty table afterwards proves a
  // rollback and not merely that nothing was written.
  plans.push_back(
      engine::StatementPlan{{op::Exec{"INSERT INTO kept VALUES (1); INSERT INTO nowhere VALUES (1)"}}, true});
  std::string failure;
  {
    // The stream lives in an inner block so that its destructor has run before the checks below
    // look at the database.
    StatementStream stream(db_, std::move(plans), ExecOptions{}, "EXPLAIN X");
    try {
      // The statements run as tables are pulled, so the error comes out of next_table and the loop
      // needs no body.
      while (stream.next_table()) {
      }
    } catch (const std::exception& e) {
      failure = e.what();
    }
  }
  EXPECT_NE(failure.find("no such table: nowhere"), std::string::npos) << failure;
  EXPECT_EQ(count("SELECT count(*) FROM kept"), 0);
  EXPECT_EQ(sqlite3_get_autocommit(conn()), 1);
}

}  // namespace
}  // namespace zarn::explain
