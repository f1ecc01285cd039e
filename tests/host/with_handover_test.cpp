// WITH between blocks of a statement, end to end: the rows one block hands
// to the next, filtered, deduplicated, ordered and paged, with carried
// values, nodes and computed columns.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "owned_text.h"
#include "table_cells.h"
#include "zarn.h"

namespace with_handover_test {

using zarn_test::table_cells;

class WithHandover : public ::testing::Test {
 protected:
  void SetUp() override {
    char* err = nullptr;
    ASSERT_EQ(zarn_open(":memory:", &db_, &err), ZARN_OK) << zarn_test::take(err);
  }
  void TearDown() override { zarn_close(db_); }

  // Every cell of the query's table, or {"error: <message>"}.
  std::vector<std::string> cells(const std::string& cypher) {
    char* err = nullptr;
    zarn_table* table = nullptr;
    if (zarn_exec_one(db_, cypher.c_str(), &table, &err) != ZARN_OK) return {"error: " + zarn_test::take(err)};
    std::vector<std::string> out = table_cells(table);
    zarn_table_close(table);
    return out;
  }

  std::string run(const std::string& cypher) {
    char* err = nullptr;
    return zarn_run(db_, cypher.c_str(), &err) == ZARN_OK ? "ok" : zarn_test::take(err);
  }

  zarn_db* db_ = nullptr;
};

using Cells = std::vector<std::string>;

TEST_F(WithHandover, RowsHandedToTheNextBlock) {
  const std::pair<const char*, Cells> cases[] = {
      {"UNWIND [1, 3, 2] AS x WITH x ORDER BY x LIMIT 2 RETURN x", {"int:1", "int:2"}},
      {"UNWIND [1, 3, 2] AS x WITH x ORDER BY x DESC SKIP 1 RETURN x", {"int:2", "int:1"}},
      {"UNWIND [3, 1, 2] AS x WITH x SKIP 1 RETURN x", {"int:1", "int:2"}},
      {"UNWIND [2, 1, 2, 3, 1] AS x WITH DISTINCT x RETURN x", {"int:2", "int:1", "int:3"}},
      {"UNWIND [2, 1, 2, 3, 1] AS x WITH DISTINCT x ORDER BY x DESC LIMIT 2 RETURN x", {"int:3", "int:2"}},
      {"UNWIND [1, 2] AS x WITH x, x * 2 AS y WHERE y > 2 RETURN x, y", {"int:2", "int:4"}},
      {"UNWIND [1, 2, 3] AS x WITH x AS y WHERE y <> 2 RETURN y", {"int:1", "int:3"}},
      {"UNWIND [1, 2] AS x WITH * RETURN x", {"int:1", "int:2"}},
      {"UNWIND [{a: 1}, {a: 2}] AS m WITH m AS n WHERE n.a > 1 RETURN n.a", {"int:2"}},
      {"WITH date('2020-01-02') AS d RETURN toString(d)", {"text:2020-01-02"}},
      {"WITH 1 AS a, 'x' AS b RETURN b, a", {"text:x", "int:1"}},
      // Two hand-overs in a row, computed values carried through both.
      {"UNWIND [1, 2, 3] AS x WITH x * 10 AS y WHERE y > 10 WITH y + 1 AS z ORDER BY z DESC RETURN z",
       {"int:31", "int:21"}},
      // A declared column type never converts what it receives.
      {"UNWIND [1, -2.5, 'a'] AS x WITH abs(toInteger(x)) AS i, x AS v RETURN i, v",
       {"int:1", "int:1", "int:2", "float:-2.500000", "null", "text:a"}},
      {"WITH abs(-3) AS a, ceil(2) AS c, toFloat(1) AS f RETURN a, c, f",
       {"int:3", "float:2.000000", "float:1.000000"}},
  };
  for (const auto& [query, expected] : cases) EXPECT_EQ(cells(query), expected) << query;
}

TEST_F(WithHandover, CarriedNodesAndWrites) {
  EXPECT_EQ(cells("CREATE (a:A {v: 1}) WITH a RETURN a.v"), Cells{"int:1"});
  EXPECT_EQ(cells("CREATE (n) WITH n, 5 AS k RETURN k"), Cells{"int:5"});
  EXPECT_EQ(cells("CREATE (a:A {v: 7}) WITH a AS b, a.v AS w RETURN b.v, w, labels(b)"),
            (Cells{"int:7", "int:7", "json:[\"A\"]"}));
  // Rows an UNWIND opens after the hand-over, seeded by the carried value.
  EXPECT_EQ(run("UNWIND [3] AS n WITH n UNWIND range(1, n) AS i CREATE (:R {i: i})"), "ok");
  EXPECT_EQ(run("UNWIND [2, 1] AS n WITH n * 10 AS m ORDER BY m CREATE (:S {m: m})"), "ok");
  EXPECT_EQ(cells("MATCH (r:R) RETURN r.i ORDER BY r.i"), (Cells{"int:1", "int:2", "int:3"}));
  EXPECT_EQ(cells("MATCH (s:S) RETURN s.m ORDER BY s.m"), (Cells{"int:10", "int:20"}));
  // Values carried into a block that a MATCH drives.
  EXPECT_EQ(cells("WITH 5 AS x, {a: 1} AS m MATCH (s:S) RETURN x, m.a, s.m ORDER BY s.m"),
            (Cells{"int:5", "int:1", "int:10", "int:5", "int:1", "int:20"}));
}

}  // namespace with_handover_test
