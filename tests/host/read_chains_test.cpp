// Read-only statements with OPTIONAL MATCH, WITH and UNWIND end to end, as
// a host sees them: the shapes the fast path answers in one SELECT, and
// shapes it leaves to the staged script, over one small graph.

#include <gtest/gtest.h>

#include <string>

#include "owned_text.h"
#include "zarn.h"

namespace read_chains_test {

// The statement's table as JSON rows, or "error: <message>".
std::string json_rows(zarn_db* db, const char* cypher) {
  char* err = nullptr;
  zarn_table* table = nullptr;
  if (zarn_exec_one(db, cypher, &table, &err) != ZARN_OK) return "error: " + zarn_test::take(err);
  uint8_t* ptr = nullptr;
  size_t len = 0;
  std::string out;
  if (zarn_table_json_rows_malloc(table, 1, &ptr, &len, &err) == ZARN_OK) {
    out.assign(reinterpret_cast<const char*>(ptr), len);
    zarn_free(ptr, len);
  } else {
    out = "error: " + zarn_test::take(err);
  }
  zarn_table_close(table);
  return out;
}

// A:1 -R-> B:10; two A:2 without R; A:3 -R-> B:30 and B:31; people Ann,
// Bob and Al.
class ReadChainsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char* err = nullptr;
    ASSERT_EQ(zarn_open(":memory:", &db_, &err), ZARN_OK) << zarn_test::take(err);
    for (const char* write : {
             "CREATE (:A {k: 1})-[:R]->(:B {k: 10})",
             "CREATE (:A {k: 2}), (:A {k: 2})",
             "CREATE (a:A {k: 3})-[:R]->(:B {k: 30}), (a)-[:R]->(:B {k: 31})",
             "CREATE (:P {name: 'Ann'}), (:P {name: 'Bob'}), (:P {name: 'Al'})",
         }) {
      ASSERT_EQ(zarn_run(db_, write, &err), ZARN_OK) << write << ": " << zarn_test::take(err);
    }
  }
  void TearDown() override { zarn_close(db_); }

  zarn_db* db_ = nullptr;
};

TEST_F(ReadChainsTest, RowsOfEachShape) {
  struct Case {
    const char* cypher;
    const char* rows;
  };
  const Case cases[] = {
      // OPTIONAL MATCH alone: one row of nulls when nothing matches.
      {"OPTIONAL MATCH (n:Missing) RETURN n", "[[null]]"},
      {"OPTIONAL MATCH (n:P) RETURN n.name AS name ORDER BY name", R"([["Al"],["Ann"],["Bob"]])"},
      // MATCH then OPTIONAL MATCH: every MATCH row kept, equal ones too.
      {"MATCH (a:A) OPTIONAL MATCH (a)-[r:R]->(b) RETURN a.k AS ak, b.k AS bk ORDER BY ak, bk",
       "[[1,10],[2,null],[2,null],[3,30],[3,31]]"},
      {"MATCH (a:A) OPTIONAL MATCH (a)-[:R]->(b) WHERE b.k > 30 RETURN a.k AS ak, b.k AS bk ORDER BY ak",
       "[[1,null],[2,null],[2,null],[3,31]]"},
      {"MATCH (a:A) OPTIONAL MATCH (a)-[r:R]->(b) RETURN DISTINCT a.k AS ak, type(r) AS t ORDER BY ak",
       R"([[1,"R"],[2,null],[3,"R"]])"},
      {"MATCH (b:B) OPTIONAL MATCH (a:A)-[:R]->(b) RETURN b.k AS bk, a.k AS ak ORDER BY bk SKIP 1 LIMIT 2",
       "[[30,3],[31,3]]"},
      // MATCH, WITH, RETURN.
      {"MATCH (n:P) WITH n.name AS name WHERE name STARTS WITH 'A' RETURN name ORDER BY name",
       R"([["Al"],["Ann"]])"},
      {"MATCH (n) WITH count(*) AS c RETURN c", "[[10]]"},
      {"MATCH (n:Missing) WITH count(*) AS c RETURN c", "[[0]]"},
      {"MATCH (n:P) WITH n.name AS name ORDER BY name DESC LIMIT 2 RETURN name", R"([["Bob"],["Ann"]])"},
      {"MATCH (a:A) WITH a.k AS k, count(*) AS c RETURN k, c ORDER BY k", "[[1,1],[2,2],[3,1]]"},
      {"MATCH (n:P) WITH n.name AS name WHERE name + '!' = 'Al!' OR name = 'Bob' RETURN name + '?' AS q ORDER BY q",
       R"([["Al?"],["Bob?"]])"},
      // Further WITHs, each over the one before.
      {"MATCH (n:P) WITH n, n.name AS name WITH n, name ORDER BY name LIMIT 2 RETURN name", R"([["Al"],["Ann"]])"},
      {"MATCH (a:A) WITH a.k AS k WITH k * 10 AS t WHERE t > 15 RETURN t ORDER BY t", "[[20],[20],[30]]"},
      {"MATCH (a:A) WITH a.k AS k WITH DISTINCT k RETURN k ORDER BY k", "[[1],[2],[3]]"},
      // UNWIND chains: the first list outermost.
      {"UNWIND [1, 2] AS x UNWIND ['a', 'b'] AS y RETURN x, y", R"([[1,"a"],[1,"b"],[2,"a"],[2,"b"]])"},
      {"UNWIND [] AS x RETURN x", "[]"},
      {"UNWIND range(1, 3) AS x RETURN x * 2 AS y, x + 0.5 AS z", "[[2,1.5],[4,2.5],[6,3.5]]"},
      {"UNWIND [true, null, 1.5, 'x', [1, 2]] AS v RETURN v", R"([[true],[null],[1.5],["x"],[[1,2]]])"},
      {"UNWIND [3, 1, 2] AS x RETURN x ORDER BY x DESC SKIP 1", "[[2],[1]]"},
      {"UNWIND [0, 2, 1, 2, 0, 1] AS x WITH DISTINCT x ORDER BY x DESC LIMIT 1 RETURN x", "[[2]]"},
      {"UNWIND [1, 2, 3] AS x UNWIND [10] AS t WITH x * t AS y WHERE y > 10 RETURN y ORDER BY y", "[[20],[30]]"},
      // Left to the staged script.
      {"UNWIND [1, 2] AS x UNWIND [x, x * 10] AS y RETURN y", "[[1],[10],[2],[20]]"},
  };
  for (const Case& c : cases) EXPECT_EQ(json_rows(db_, c.cypher), c.rows) << c.cypher;
}

}  // namespace read_chains_test
