// Batch splitting, leading keywords, batch errors and binds-table SQL.

#include "core/engine/sql_batch.h"

#include <gtest/gtest.h>

#include "base/engine_error.h"
#include "core/database.h"

namespace zarn::engine {
namespace {

using Statements = std::vector<std::string>;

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

TEST(LeadingSqlKeyword, SkipsSpaceAndComments) {
  EXPECT_EQ(leading_sql_keyword("  -- note\n /* block */\n with x AS (SELECT 1) SELECT * FROM x"), "WITH");
  EXPECT_EQ(leading_sql_keyword("/* unterminated"), "");
  EXPECT_EQ(leading_sql_keyword("-- only a comment"), "");
  EXPECT_EQ(leading_sql_keyword("(SELECT 1)"), "");
  EXPECT_EQ(leading_sql_keyword("insert2"), "INSERT");
}

TEST(BatchErrorMessage, CutsLongSqlAtCharacterBoundary) {
  const std::string exact(kBatchErrorSqlLimit, 'x');
  EXPECT_EQ(batch_error_message("boom", exact),
            "SQLite execute_batch failed: boom\n--- SQL ---\n" + exact + "\n-----------");

  std::string long_sql(kBatchErrorSqlLimit - 1, 'x');
  long_sql += "\xC3\xA9";  // a two-byte character straddling the limit
  long_sql.resize(40000, 'y');
  EXPECT_EQ(batch_error_message("boom", long_sql),
            "SQLite execute_batch failed: boom\n--- SQL ---\n" + std::string(kBatchErrorSqlLimit - 1, 'x') +
                "\n-- [truncated: 40000 bytes total] --\n-----------");
}

TEST(RunSqlBatch, FailureCarriesMessageAndSql) {
  Database db = Database::open_in_memory();
  run_sql_batch(db.connection(), "CREATE TEMP TABLE t(x); INSERT INTO t VALUES (1);");
  try {
    run_sql_batch(db.connection(), "SELECT * FROM missing_table");
    FAIL() << "expected a failure";
  } catch (const EngineError& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Sqlite);
    EXPECT_EQ(e.rendered(),
              "SQLite execute_batch failed: no such table: missing_table\n--- SQL ---\n"
              "SELECT * FROM missing_table\n-----------");
  }
}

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
  EXPECT_FALSE(bind_table_create_sql(empty));
  EXPECT_FALSE(insert_select_sql(empty, "SELECT 1"));
  const BindTable table{"__binds_2", {"__rn", "n__id"}};
  EXPECT_EQ(*bind_table_create_sql(table),
            "CREATE TEMP TABLE IF NOT EXISTS __binds_2 (__rn, n__id);\nDELETE FROM __binds_2;");
  EXPECT_EQ(*insert_select_sql(table, "SELECT 1, 2"), "INSERT INTO __binds_2 (__rn, n__id) SELECT 1, 2");
}

}  // namespace
}  // namespace zarn::engine
