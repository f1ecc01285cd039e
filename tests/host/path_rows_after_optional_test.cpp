// A named path a filter reads before an OPTIONAL MATCH multiplies the rows:
// its rows are written again for the multiplied rows only when a later
// clause reads the path. Read after the OPTIONAL MATCH, unread, or past an
// OPTIONAL MATCH that finds nothing, the answers stay those of the rows.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env_scope.h"
#include "explain_texts.h"
#include "owned_text.h"
#include "table_cells.h"
#include "zarn.h"

namespace path_rows_after_optional_test {

using Cells = std::vector<std::string>;

class PathRowsAfterOptionalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char* err = nullptr;
    ASSERT_EQ(zarn_open(":memory:", &db_, &err), ZARN_OK) << zarn_test::take(err);
    // a -R-> b twice, b -R-> c, c -S-> a; two C nodes multiply each row.
    char* run_err = nullptr;
    ASSERT_EQ(zarn_run(db_,
                       "CREATE (a:A {k: 1}), (b:B {k: 2}), (c:B {k: 3}), (:C {k: 4}), (:C {k: 5}), "
                       "(a)-[:R {i: 1}]->(b), (a)-[:R {i: 2}]->(b), (b)-[:R {i: 3}]->(c), (c)-[:S {i: 4}]->(a)",
                       &run_err),
              ZARN_OK)
        << zarn_test::take(run_err);
  }
  void TearDown() override { zarn_close(db_); }

  Cells cells(const std::string& cypher) {
    char* err = nullptr;
    zarn_table* table = nullptr;
    if (zarn_exec_one(db_, cypher.c_str(), &table, &err) != ZARN_OK) return {"error: " + zarn_test::take(err)};
    Cells out = zarn_test::table_cells(table);
    zarn_table_close(table);
    return out;
  }

  // How many times the statement's steps write a named path's rows.
  std::size_t path_fills(const std::string& cypher) {
    const std::string sql = zarn_test::explained_sql(db_, cypher);
    const std::string fill = "-- Named path rows from the final binds.";
    std::size_t count = 0;
    for (std::size_t at = sql.find(fill); at != std::string::npos; at = sql.find(fill, at + 1)) ++count;
    return count;
  }

  zarn_db* db_ = nullptr;
};

// The MATCH's filter reads p; nodes(p)[1] is b on all four paths.
constexpr const char* kFilteredPath = "MATCH p = (:A)-[*1..2]->(b) WHERE nodes(p)[1].k = 2 ";
// The OPTIONAL MATCH's filter reads q: a -R-> b -R-> c twice.
constexpr const char* kOptionalPath =
    "MATCH (a:A) OPTIONAL MATCH q = (a)-[:R]->()-->(z) WHERE nodes(q)[2].k = 3 OPTIONAL MATCH (x:C) ";

TEST_F(PathRowsAfterOptionalTest, PathRowsFollowTheRowsThatReadThem) {
  struct Case {
    std::string query;
    std::size_t fills;  // on the staged route
    Cells expected;
  };
  const std::string filtered = kFilteredPath;
  const std::string optional = kOptionalPath;
  const Case cases[] = {
      // Nothing reads p past the OPTIONAL MATCH: its rows are written once.
      {filtered + "OPTIONAL MATCH (x:C) RETURN count(*)", 1, {"int:8"}},
      {filtered + "OPTIONAL MATCH (x:C) RETURN x.k AS k, count(*) AS c ORDER BY k", 1,
       {"int:4", "int:4", "int:5", "int:4"}},
      {filtered + "OPTIONAL MATCH (x:Nope) RETURN count(*), count(x)", 1, {"int:4", "int:0"}},
      // A key of properties(r) is a stored value, never a path.
      {filtered + "OPTIONAL MATCH ()-[r:R]->(y:B {k: 3}) RETURN (properties(r)).i AS i, count(*) AS c", 1,
       {"int:3", "int:4"}},
      // Read after it: written again for the multiplied rows.
      {filtered + "OPTIONAL MATCH (x:C) RETURN length(p) AS l, count(x) AS c ORDER BY l", 2,
       {"int:1", "int:4", "int:2", "int:4"}},
      {filtered + "OPTIONAL MATCH (x:C) WITH p, x WHERE x.k = 5 RETURN [n IN nodes(p) | n.k] AS ks ORDER BY ks", 2,
       {"json:[1,2]", "json:[1,2]", "json:[1,2,3]", "json:[1,2,3]"}},
      {filtered + "OPTIONAL MATCH (x:Nope) RETURN [r IN relationships(p) | r.i] AS rs, x ORDER BY rs", 2,
       {"json:[1]", "null", "json:[1,3]", "null", "json:[2]", "null", "json:[2,3]", "null"}},
      // A key of a map that holds the path, carried past a WITH.
      {filtered + "WITH p, {q: p} AS m OPTIONAL MATCH (x:C) RETURN length(m.q) AS l, count(*) AS c ORDER BY l", 1,
       {"int:1", "int:4", "int:2", "int:4"}},
      // The OPTIONAL MATCH's own path, read by its filter only or after:
      // written once, from the rows the last OPTIONAL MATCH left.
      {optional + "RETURN count(*), count(q)", 1, {"int:4", "int:4"}},
      {optional + "RETURN [n IN nodes(q) | n.k] AS ks, count(*) AS c", 1, {"json:[1,2,3]", "int:4"}},
      {"MATCH (a:A) OPTIONAL MATCH q = (a)-[:S]->() WHERE length(relationships(q)) = 1 OPTIONAL MATCH (x:C) "
       "RETURN q, count(*) AS c",
       1, {"null", "int:2"}},
  };
  for (const char* route : {"1", "0"}) {
    const zarn_test::EnvScope reads(zarn_test::kReadFastPathSwitch, route);
    for (const Case& c : cases) {
      EXPECT_EQ(cells(c.query), c.expected) << c.query << " (read fast path " << route << ")";
      if (route[0] == '0') {
        EXPECT_EQ(path_fills(c.query), c.fills) << c.query;
      }
    }
  }
}

}  // namespace path_rows_after_optional_test
