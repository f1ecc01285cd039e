// The binds-table DDL, its INSERT column list, typed NULLs and the frame of
// the base INSERT, as text and run on SQLite.
#include "core/backends/default/staged/stage3/binds_table_sql.h"

#include <gtest/gtest.h>

#include "core/backends/default/staged/stage3/base_insert_frame.h"
#include "stage3_test_support.h"

namespace zarn::staged::binds_table_sql_test {

BindsSchema schema_of(std::vector<BindsColumn> columns) { return BindsSchema{std::move(columns), {}}; }

TEST(BindsTableSql, DdlAndColumnList) {
  const BindsSchema one = schema_of({{"n__id", true, BindsColumnType::Integer}});
  // In a WITHOUT ROWID table an INTEGER PRIMARY KEY is not filled in automatically, so each INSERT
  // has to supply __rn. The leading DROP lets the same text run again on one connection.
  EXPECT_EQ(create_binds_table_sql("__binds_3", one),
            "DROP TABLE IF EXISTS \"__binds_3\";\nCREATE TEMP TABLE \"__binds_3\"(\n  \"__rn\" INTEGER PRIMARY KEY,\n"
            "  \"n__id\" INTEGER\n) WITHOUT ROWID;\n");
  const BindsSchema all = schema_of({{"a\"b", true, BindsColumnType::Real},
                                     {"t", true, BindsColumnType::Text},
                                     {"x__value", true, BindsColumnType::Blob},
                                     {"n", true, BindsColumnType::Numeric}});
  // A table name that arrives already quoted is not quoted twice, while a quote inside a column
  // name is doubled.
  EXPECT_EQ(create_binds_table_sql("\"__binds_1\"", all),
            "DROP TABLE IF EXISTS \"__binds_1\";\nCREATE TEMP TABLE \"__binds_1\"(\n  \"__rn\" INTEGER PRIMARY KEY,\n"
            "  \"a\"\"b\" REAL,\n  \"t\" TEXT,\n  \"x__value\" BLOB,\n  \"n\" NUMERIC\n) WITHOUT ROWID;\n");
  EXPECT_EQ(binds_insert_columns_sql(all), "\"__rn\", \"a\"\"b\", \"t\", \"x__value\", \"n\"");
  // A schema without columns still lists __rn, so the INSERT stays valid.
  EXPECT_EQ(binds_insert_columns_sql(schema_of({})), "\"__rn\"");
  EXPECT_EQ(typed_null_sql(BindsColumnType::Integer), "CAST(NULL AS INTEGER)");
  EXPECT_EQ(typed_null_sql(BindsColumnType::Numeric), "CAST(NULL AS NUMERIC)");
}

TEST(BindsTableSql, RowNumberingOrder) {
  struct Case {
    bool seed;
    std::vector<std::string> columns;
    std::string_view order;
  };
  // A seed's row number sorts first, so the incoming order is kept. Repeats are dropped even when
  // one spelling is quoted: r__id and "r__id" count once. The constant 1 stays bare, and it is
  // also the fallback when there is nothing to sort by.
  const Case cases[] = {
      {false, {}, "1"},
      {false, {"1"}, "1"},
      {true, {}, "\"__seed_rn\""},
      {true, {"__seed_rn", "r__id", "\"r__id\"", "1", "n__id"}, "\"__seed_rn\", \"r__id\", 1, \"n__id\""},
  };
  for (const Case& c : cases) EXPECT_EQ(rn_order_sql(c.seed, c.columns), c.order);
  EXPECT_EQ(with_clause_sql({}), "");
  EXPECT_EQ(with_clause_sql({{"a", "SELECT 1"}, {"__base", "SELECT 2"}}),
            "WITH\n\"a\" AS (\nSELECT 1\n),\n\"__base\" AS (\nSELECT 2\n)\n");
}

class BaseInsertFrame : public testing::Stage3SqlTest {};

TEST_F(BaseInsertFrame, NumbersTheBaseRowsAndFillsEveryColumn) {
  const BindsSchema schema = schema_of({{"n__id", true, BindsColumnType::Integer}, {"x__value", true, BindsColumnType::Blob}});
  const std::vector<std::string> order{"n__id"};
  // The base rows come unsorted as 7, 5, 6. Ordering by n__id numbers 5, 6, 7 as 1, 2, 3, and the
  // limit of 2 then keeps 5 and 6.
  BaseInsert insert{"Test arm.", "__binds_1", schema,
                    {{"__base", "SELECT 7 AS \"n__id\", 'a' AS \"x__value\" UNION ALL SELECT 5, 'b' UNION ALL SELECT 6, 'c'"}},
                    false, order, 2};
  const std::string sql = base_insert_sql(insert);
  EXPECT_EQ(sql.substr(0, sql.find("WITH")),
            "\n-- Test arm.\nINSERT INTO \"__binds_1\"(\"__rn\", \"n__id\", \"x__value\")\n");
  // The outer ORDER BY makes LIMIT cut the highest row numbers; without it, which rows remain
  // would be up to SQLite. The select list follows the INSERT column list, since values are
  // matched by position.
  EXPECT_NE(sql.find("SELECT\n  ROW_NUMBER() OVER (ORDER BY \"n__id\") AS \"__rn\",\n  b0.\"n__id\" AS \"n__id\",\n"
                     "  b0.\"x__value\" AS \"x__value\"\nFROM \"__base\" b0\nORDER BY \"__rn\"\nLIMIT 2\n;"),
            std::string::npos)
      << sql;
  run({engine::op::Exec{create_binds_table_sql("__binds_1", schema)}, engine::op::Exec{sql}});
  EXPECT_EQ(rows("SELECT * FROM __binds_1 ORDER BY __rn"), "1|5|'b';2|6|'c'");

  // Without columns the SELECT has no value list and no dangling comma.
  const BindsSchema empty = schema_of({});
  // With no order columns and no limit, the outer ORDER BY and LIMIT disappear as well.
  const std::string bare = base_insert_sql(BaseInsert{"Bare.", "__binds_2", empty, {{"__base", "SELECT 1"}}, false, {}, {}});
  EXPECT_NE(bare.find("AS \"__rn\"\nFROM \"__base\" b0\n;"), std::string::npos) << bare;
  run({engine::op::Exec{create_binds_table_sql("__binds_2", empty)}, engine::op::Exec{bare}});
  EXPECT_EQ(rows("SELECT * FROM __binds_2"), "1");
}

}  // namespace zarn::staged::binds_table_sql_test
