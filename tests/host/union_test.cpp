// UNION and UNION ALL of reading queries end to end: row order (branch by
// branch, each in its own order), deduplication, node columns, the refused
// shapes, and branches that both need temporary tables of their own.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "owned_text.h"
#include "table_cells.h"
#include "zarn.h"

namespace union_test {

struct QueryCase {
  const char* query;
  std::vector<std::string> cells;  // row after row, or {"error: <message>"}
};

class UnionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char* err = nullptr;
    ASSERT_EQ(zarn_open(":memory:", &db_, &err), ZARN_OK) << zarn_test::take(err);
    ASSERT_EQ(zarn_run(db_, "CREATE (:A {v: 1}), (:B {v: 2}), (:B {v: 3})", &err), ZARN_OK) << zarn_test::take(err);
  }
  void TearDown() override { zarn_close(db_); }

  std::vector<std::string> cells(const char* query) { return zarn_test::named_cells(db_, query); }

  void expect_rows(const std::vector<QueryCase>& cases) {
    for (const QueryCase& c : cases) EXPECT_EQ(cells(c.query), c.cells) << c.query;
  }

  zarn_db* db_ = nullptr;
};

TEST_F(UnionTest, RowsComeBranchByBranch) {
  expect_rows({
      {"RETURN 1 AS x UNION RETURN 1 AS x", {"column:x", "int:1"}},
      {"RETURN 1 AS x UNION ALL RETURN 1 AS x", {"column:x", "int:1", "int:1"}},
      {"UNWIND [2, 1, 2, 3] AS x RETURN x UNION UNWIND [3, 4] AS x RETURN x",
       {"column:x", "int:2", "int:1", "int:3", "int:4"}},
      {"UNWIND [3, 1] AS x RETURN x ORDER BY x DESC UNION ALL RETURN 0 AS x UNION ALL UNWIND [5, 5] AS x RETURN x",
       {"column:x", "int:3", "int:1", "int:0", "int:5", "int:5"}},
      // Equal rows are equal in every column; nulls are equal to each other.
      {"UNWIND [[1, null], [1, 2], [1, null]] AS r RETURN r[0] AS a, r[1] AS b UNION RETURN 1 AS a, 2 AS b",
       {"column:a", "column:b", "int:1", "null", "int:1", "int:2"}},
      {"MATCH (b:B) RETURN b.v AS v ORDER BY v DESC UNION MATCH (a:A) RETURN a.v AS v",
       {"column:v", "int:3", "int:2", "int:1"}},
      {"MATCH (n:Missing) RETURN n.v AS v UNION ALL RETURN 7 AS v", {"column:v", "int:7"}},
      {"RETURN 1 + 1 UNION RETURN 1 + 1", {"column:1+1", "int:2"}},
  });
}

TEST_F(UnionTest, NodesOfEveryBranchComeWhole) {
  char* err = nullptr;
  zarn_table* table = nullptr;
  ASSERT_EQ(zarn_exec_one(db_, "MATCH (a:A) RETURN a AS n UNION MATCH (b:B) WHERE b.v = 2 RETURN b AS n", &table, &err),
            ZARN_OK)
      << zarn_test::take(err);
  uint8_t* json = nullptr;
  size_t len = 0;
  ASSERT_EQ(zarn_table_json_rows_malloc(table, 1, &json, &len, &err), ZARN_OK) << zarn_test::take(err);
  const std::string rows(reinterpret_cast<const char*>(json), len);
  zarn_free(json, len);
  zarn_table_close(table);
  EXPECT_NE(rows.find("\"labels\":[\"A\"]"), std::string::npos) << rows;
  EXPECT_NE(rows.find("\"labels\":[\"B\"]"), std::string::npos) << rows;
}

// Branches the staged pipeline plans number their temporary tables alike;
// each must still read only its own rows.
TEST_F(UnionTest, StagedBranchesKeepTheirOwnRows) {
  expect_rows({
      {"MATCH (a:A) RETURN [x IN [a.v] | x * 10] AS l UNION ALL MATCH (b:B) RETURN [x IN [b.v] | x * 100] AS l",
       {"column:l", "json:[10]", "json:[200]", "json:[300]"}},
  });
}

// The second statement's plan empties the temporary tables the first
// result reads; a table the host holds keeps its own rows.
TEST_F(UnionTest, TablesPulledBeforeReadingKeepTheirRows) {
  const char* script =
      "RETURN 1 AS x UNION RETURN 2 AS x; RETURN 3 AS x UNION ALL RETURN 4 AS x; "
      "CREATE (n:T {v: 5}) RETURN n.v AS x";
  char* err = nullptr;
  zarn_stream* stream = nullptr;
  ASSERT_EQ(zarn_exec_start(db_, script, &stream, &err), ZARN_OK) << zarn_test::take(err);
  std::vector<zarn_table*> tables;
  for (;;) {
    zarn_table* table = nullptr;
    int32_t has_table = 0;
    ASSERT_EQ(zarn_stream_next_table(stream, &table, &has_table, &err), ZARN_OK) << zarn_test::take(err);
    if (has_table == 0) break;
    tables.push_back(table);
  }
  zarn_exec_close(stream);
  ASSERT_EQ(tables.size(), 3u);
  EXPECT_EQ(zarn_test::table_cells(tables[0]), (std::vector<std::string>{"int:1", "int:2"}));
  EXPECT_EQ(zarn_test::table_cells(tables[1]), (std::vector<std::string>{"int:3", "int:4"}));
  EXPECT_EQ(zarn_test::table_cells(tables[2]), (std::vector<std::string>{"int:5"}));
  for (zarn_table* table : tables) zarn_table_close(table);
}

TEST_F(UnionTest, RefusedShapes) {
  const std::vector<std::string> repeated = cells("RETURN 1 AS a, 2 AS a UNION RETURN 1 AS a, 2 AS a");
  ASSERT_EQ(repeated.size(), 1u);
  EXPECT_TRUE(repeated[0].starts_with("error: Error: ColumnNameConflict: more than one column is named 'a'"))
      << repeated[0];
  expect_rows({
      {"RETURN 1 AS a UNION RETURN 1 AS b",
       {"error: Invalid query: DifferentColumnsInUnion: expected columns [\"a\"], got [\"b\"]"}},
      {"RETURN 1 AS a, 2 AS b UNION RETURN 2 AS b, 1 AS a",
       {"error: Invalid query: DifferentColumnsInUnion: expected columns [\"a\", \"b\"], got [\"b\", \"a\"]"}},
      {"RETURN 1 AS a UNION RETURN 2 AS a UNION ALL RETURN 3 AS a",
       {"error: Invalid query: mixed UNION and UNION ALL is not supported yet"}},
      {"RETURN 1 AS a UNION ALL CREATE (n) RETURN 2 AS a",
       {"error: Invalid query: UNION branches with writes are not supported yet"}},
  });
}

}  // namespace union_test
