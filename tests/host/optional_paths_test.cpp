// Variable-length relationships and named paths inside OPTIONAL MATCH in
// statements that write: a walk keeps each row once per path it finds, or
// once with NULLs; its relationships stay in written order whichever end
// it starts from; a named path of a group without a match is NULL.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "owned_text.h"
#include "table_cells.h"
#include "zarn.h"

namespace optional_paths_test {

using Cells = std::vector<std::string>;

class OptionalPathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char* err = nullptr;
    ASSERT_EQ(zarn_open(":memory:", &db_, &err), ZARN_OK) << zarn_test::take(err);
    // a1 -R-> x -R-> y, a2 -S-> z, a3 alone.
    ASSERT_EQ(run("CREATE (:A {k: 1})-[:R {i: 1}]->({k: 10})-[:R {i: 2}]->({k: 11}), "
                  "(:A {k: 2})-[:S {i: 3}]->({k: 20}), (:A {k: 3})"),
              "ok");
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

TEST_F(OptionalPathsTest, WalkKeepsEachRowOncePerPathOrOnceWithNulls) {
  struct Case {
    const char* query;
    Cells expected;
  };
  const Case cases[] = {
      {"MATCH (a:A) OPTIONAL MATCH (a)-[:R*]->(b) CREATE (:Seen) RETURN a.k, b.k ORDER BY a.k, b.k",
       {"int:1", "int:10", "int:1", "int:11", "int:2", "null", "int:3", "null"}},
      // The hop range and the group's WHERE decide inside the match.
      {"MATCH (a:A) OPTIONAL MATCH p = (a)-[*2..]->(b) WHERE b.k > 10 CREATE (:Seen) "
       "RETURN a.k, length(p) ORDER BY a.k",
       {"int:1", "int:2", "int:2", "null", "int:3", "null"}},
      // Zero hops binds the row's own node.
      {"MATCH (a:A {k: 3}) OPTIONAL MATCH (a)-[*0..1]-(b) CREATE (:Seen) RETURN b.k", {"int:3"}},
  };
  for (const Case& c : cases) EXPECT_EQ(cells(c.query), c.expected) << c.query;
}

TEST_F(OptionalPathsTest, WalkFromTheRightEndKeepsWrittenOrder) {
  // Only y is bound, so the walk starts at the relationship's right node;
  // the list still runs from a1 towards y.
  EXPECT_EQ(cells("MATCH (y {k: 11}) OPTIONAL MATCH p = (a:A)-[:R*]->(y) CREATE (:Seen) "
                  "RETURN [n IN nodes(p) | n.k], [e IN relationships(p) | e.i]"),
            (Cells{"json:[1,10,11]", "json:[1,2]"}));
}

TEST_F(OptionalPathsTest, NamedPathOfAGroupIsNullWithoutAMatch) {
  EXPECT_EQ(cells("MATCH (a:A) OPTIONAL MATCH p = (a)-[:R]->()-[:R]->(c) CREATE (:Seen) "
                  "RETURN a.k, length(p), [n IN nodes(p) | n.k] ORDER BY a.k"),
            (Cells{"int:1", "int:2", "json:[1,10,11]", "int:2", "null", "null", "int:3", "null", "null"}));
  EXPECT_EQ(cells("MATCH (a:A) OPTIONAL MATCH p = (a)-[*]->(b) CREATE (:Seen) "
                  "RETURN a.k, length(p), p IS NULL ORDER BY a.k, length(p)"),
            (Cells{"int:1", "int:1", "bool:false", "int:1", "int:2", "bool:false", "int:2", "int:1",
                   "bool:false", "int:3", "null", "bool:true"}));
}

}  // namespace optional_paths_test
