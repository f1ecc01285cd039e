// UNWIND over list literals of graph values in blocks that write: nodes
// and relationships keep their kind through the unwound rows; a CREATE may
// read what it created a pattern earlier; key/value strings of an entity in
// a projection.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "owned_text.h"
#include "table_cells.h"
#include "zarn.h"

namespace unwind_graph_values_test {

using Cells = std::vector<std::string>;

class UnwindGraphValuesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char* err = nullptr;
    ASSERT_EQ(zarn_open(":memory:", &db_, &err), ZARN_OK) << zarn_test::take(err);
  }
  void TearDown() override { zarn_close(db_); }

  std::string run(const char* cypher) {
    char* err = nullptr;
    return zarn_run(db_, cypher, &err) == ZARN_OK ? "ok" : zarn_test::take(err);
  }

  // Every cell of the text's one table, or {"error: <message>"}.
  Cells cells(const char* cypher) {
    char* err = nullptr;
    zarn_table* table = nullptr;
    if (zarn_exec_one(db_, cypher, &table, &err) != ZARN_OK) return {"error: " + zarn_test::take(err)};
    Cells out = zarn_test::table_cells(table);
    zarn_table_close(table);
    return out;
  }

  zarn_db* db_ = nullptr;
};

TEST_F(UnwindGraphValuesTest, ListLiteralOfEntitiesUnwindsToTheEntities) {
  ASSERT_EQ(run("CREATE (:N {k: 1})-[:REL {w: 2}]->(:M {k: 3})"), "ok");
  EXPECT_EQ(cells("MATCH (n:N)-[r:REL]->(m) UNWIND [n, r, m, 4] AS x CREATE (:Seen) RETURN x"),
            (Cells{"json:{\"identity\":1,\"labels\":[\"N\"],\"properties\":{\"k\":1},\"elementId\":\"1\"}",
                   "json:{\"identity\":1,\"start\":1,\"end\":2,\"type\":\"REL\",\"properties\":{\"w\":2},"
                   "\"elementId\":\"1\"}",
                   "json:{\"identity\":2,\"labels\":[\"M\"],\"properties\":{\"k\":3},\"elementId\":\"2\"}",
                   "int:4"}));
}

TEST_F(UnwindGraphValuesTest, CreateReadsANodeCreatedEarlierInTheSameClause) {
  ASSERT_EQ(run("CREATE (a {name: 'A', id: 7}), ({name: 'B', num: a.id}), ({name: 'C', num: a.id + 1})"), "ok");
  EXPECT_EQ(cells("MATCH (x) RETURN x.name, x.num ORDER BY x.name"),
            (Cells{"text:A", "null", "text:B", "int:7", "text:C", "int:8"}));
}

TEST_F(UnwindGraphValuesTest, KeyValueStringsOfAnEntityInAProjection) {
  ASSERT_EQ(run("CREATE (:A {name: 'x', n: 1})-[:R {w: 'v'}]->(:B)"), "ok");
  EXPECT_EQ(cells("MATCH (a:A)-[r:R]->() CREATE (:Seen) "
                  "RETURN [k IN keys(a) | k + '->' + a[k]] AS a, [k IN keys(r) | k + '->' + r[k]] AS r"),
            (Cells{"json:[\"n->1\",\"name->x\"]", "json:[\"w->v\"]"}));
}

}  // namespace unwind_graph_values_test
