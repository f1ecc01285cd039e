// Batch splitting, leading keywords, batch errors and binds-table SQL.

#include "core/engine/sql_batch.h"

#include <gtest/gtest.h>

#include "base/engine_error.h"
#include "core/database.h"

namespace zarn::engine {
namespace {

using Statements = std::vector<std::string>;

// A semicolon splits the batch only outside quoted text, comments and trigger bodies; a doubled
// quote does not close its string. Pieces are trimmed and empty ones dropped, so "  ;; SELECT 3  "
// gives one statement. In a trigger the split waits for the semicolon after END, in either letter
// case, however many statements the body holds.
TEST(SplitSqlBatch, QuotesCommentsAndTriggers) {
  struct Case {
    std::string_view batch;
    Statements expected;
  };
  const Case cases[] = {
      {"SELECT 1; SELECT 2;", {"SELECT 1", "SELECT 2"}},
      {"  ;; SELECT 3  ", {"SELECT 3"}},
      {"SELECT 'a;b''c;'; SELECT \"x;\"\"y\"", {"SELECT 'a;b''c;'", "SELECT \"x;\"\"y\""}},
      {"SELECT 1 -- c;\n; SELECT /* ; */ 2", {"SELECT 1 -- c;", "SELECT /* ; */ 2"}},
      {"CREATE TRIGGER t AFTER INSERT ON a BEGIN INSERT INTO b VALUES (1); END; SELECT 1",
       {"CREATE TRIGGER t AFTER INSERT ON a BEGIN INSERT INTO b VALUES (1); END", "SELECT 1"}},
      {"create temp trigger t after delete on a begin delete from b; delete from c; end;",
       {"create temp trigger t after delete on a begin delete from b; delete from c; end"}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_sql_batch(c.batch), c.expected) << c.batch;
}

// The keyword comes back in upper case and stops at the first character that is not a letter, so
// "insert2" gives INSERT. Text that has no word at its start, such as an unclosed comment or an
// opening parenthesis, gives an empty string.
TEST(LeadingSqlKeyword, SkipsSpaceAndComments) {
  EXPECT_EQ(leading_sql_keyword("  -- note\n /* block */\n with x AS (SELECT 1) SELECT * FROM x"), "WITH");
  EXPECT_EQ(leading_sql_keyword("/* unterminated"), "");
  EXPECT_EQ(leading_sql_keyword("-- only a comment"), "");
  EXPECT_EQ(leading_sql_keyword("(SELECT 1)"), "");
  EXPECT_EQ(leading_sql_keyword("insert2"), "INSERT");
}

// The failing statement is named by its place, never by its text: the
// text may hold the values a query was given.
TEST(RunSqlBatch, FailureCarriesMessageAndPlaceWithoutSql) {
  Database db = Database::open_in_memory();
  // The table must exist beforehand, so that the first INSERT of the later batches succeeds and
  // the failure falls on statement 2.
  run_sql_batch(db.connection(), "CREATE TEMP TABLE t(x); INSERT INTO t VALUES (1);");
  const struct {
    const char* batch;
    const char* rendered;
  } cases[] = {
      {"SELECT * FROM missing_table", "Internal error: SQLite execute_batch failed: no such table: missing_table (statement 1 of the batch)"},
      {"-- lead\nINSERT INTO t VALUES ('secret'); /* c */ ; INSERT INTO t SELECT * FROM nowhere WHERE x = 'secret'",
       "Internal error: SQLite execute_batch failed: no such table: nowhere (statement 2 of the batch)"},
      {"INSERT INTO t VALUES ('secret'); SELECT 'secret' FROM t WHERE; SELECT 1",
       "Internal error: SQLite execute_batch failed: near \";\": syntax error (statement 2 of the batch)"},
  };
  for (const auto& c : cases) {
    try {
      run_sql_batch(db.connection(), c.batch);
      // ADD_FAILURE records the miss and lets the remaining cases run, where FAIL would leave the
      // test.
      ADD_FAILURE() << "expected a failure: " << c.batch;
    } catch (const EngineError& e) {
      EXPECT_EQ(e.kind(), ErrorKind::Sqlite);
      EXPECT_EQ(e.rendered(), c.rendered);
    }
  }
}

// A message raised by a trigger reaches the user as an invalid query, without the execute_batch
// prefix or the statement's place.
TEST(RunSqlBatch, GuardTriggerKeepsItsOwnText) {
  Database db = Database::open_in_memory();
  try {
    run_sql_batch(db.connection(),
                  "CREATE TEMP TABLE g(m TEXT); CREATE TEMP TRIGGER g_fail BEFORE INSERT ON g BEGIN "
                  "SELECT RAISE(ABORT, NEW.m); END; INSERT INTO g VALUES ('MERGE cannot match');");
    FAIL() << "expected a failure";
  } catch (const EngineError& e) {
    EXPECT_EQ(e.rendered(), "Invalid query: MERGE cannot match");
  }
}

// An error from an engine SQL function likewise keeps its text unwrapped, yet its kind is still
// Sqlite.
TEST(RunSqlBatch, FunctionFailureKeepsItsOwnText) {
  Database db = Database::open_in_memory();
  try {
    run_sql_batch(db.connection(), "CREATE TEMP TABLE t(x); INSERT INTO t SELECT zarn_cypher_mul('a', 2);");
    FAIL() << "expected a failure";
  } catch (const EngineError& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Sqlite);
    EXPECT_EQ(e.rendered(), "TypeError: multiplication operands must be numeric");
  }
}

TEST(BindTableSql, NoColumnsMeansNoSql) {
  const BindTable empty{"__binds_1", {}};
  // Without columns both builders return an empty optional, so callers must test the result before
  // dereferencing it.
  EXPECT_FALSE(bind_table_create_sql(empty));
  EXPECT_FALSE(insert_select_sql(empty, "SELECT 1"));
  const BindTable table{"__binds_2", {"__rn", "n__id"}};
  // The DELETE empties a table left by an earlier use, which IF NOT EXISTS alone would keep with
  // its old rows.
  EXPECT_EQ(*bind_table_create_sql(table),
            "CREATE TEMP TABLE IF NOT EXISTS __binds_2 (__rn, n__id);\nDELETE FROM __binds_2;");
  EXPECT_EQ(*insert_select_sql(table, "SELECT 1, 2"), "INSERT INTO __binds_2 (__rn, n__id) SELECT 1, 2");
}

}  // namespace
}  // namespace zarn::engine
