// WHERE in read-write statements end to end: the rows a write sees are
// exactly those for which the block's filter holds (NULL and false both
// drop a row), pattern predicates included.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "owned_text.h"
#include "table_cells.h"
#include "zarn.h"

namespace staged_where_test {

// Runs read-write Cypher statements on an in-memory database and checks which rows the filter let
// through. What a write made shows how many rows reached it, so a test runs its statement with
// run() and reads the result back with cells(); the last test takes the rows straight from the
// RETURN of the write. The tests share db_, which SetUp opens and TearDown closes, and the first
// test calls both again to start each case on an empty database.
class StagedWhere : public ::testing::Test {
 protected:
  void SetUp() override {
    char* err = nullptr;
    ASSERT_EQ(zarn_open(":memory:", &db_, &err), ZARN_OK) << zarn_test::take(err);
  }
  void TearDown() override { zarn_close(db_); }

  std::string run(const std::string& cypher) {
    char* err = nullptr;
    return zarn_run(db_, cypher.c_str(), &err) == ZARN_OK ? "ok" : zarn_test::take(err);
  }
  std::vector<std::string> cells(const std::string& cypher) {
    char* err = nullptr;
    zarn_table* table = nullptr;
    // An error becomes a single "error: ..." entry, so a failed read shows its message in the
    // comparison with the expected cells.
    if (zarn_exec_one(db_, cypher.c_str(), &table, &err) != ZARN_OK) return {"error: " + zarn_test::take(err)};
    std::vector<std::string> out = zarn_test::table_cells(table);
    zarn_table_close(table);
    return out;
  }

  zarn_db* db_ = nullptr;
};

// A chain a to b to c: c alone has no outgoing relationship, and a and c are the one pair with no
// direct link.
constexpr const char* kPeople =
    "CREATE (a:P {n: 'a'}), (b:P {n: 'b'}), (c:P {n: 'c'}), (a)-[:KNOWS]->(b), (b)-[:LIKES]->(c)";

// A missing property makes a comparison NULL, and NOT keeps it NULL. In the second case 5 and 7
// make the OR true and the node without k makes it NULL, so no row is left and no :M node is made.
TEST_F(StagedWhere, WritesSeeOnlyTheRowsTheFilterKeeps) {
  const struct {
    std::string graph, write;
    std::vector<std::string> made;  // m.v of the :M nodes made, ascending
  } cases[] = {
      {"CREATE (:N {k: 5}), (:N {k: 7}), (:N)", "MATCH (n:N) WHERE n.k <> 5 CREATE (:M {v: n.k})", {"int:7"}},
      {"CREATE (:N {k: 5}), (:N {k: 7}), (:N)", "MATCH (n:N) WHERE NOT (n.k = 5 OR n.k > 6) CREATE (:M {v: 1})", {}},
      {"CREATE (:N {v: 1}), (:N {v: 3})", "UNWIND [1, 2, 3] AS x MATCH (n:N) WHERE n.v = x CREATE (:M {v: x})",
       {"int:1", "int:3"}},
      {"CREATE (:A {k: 1}), (:A:B {k: 2}), (:B)", "MATCH (n) WHERE n:A AND NOT n:B OR n.k IS NULL CREATE (:M {v: n.k})",
       {"int:1", "null"}},
      {"CREATE (:N {s: 'alpha'}), (:N {s: 'beta'}), (:N {s: 3})",
       "MATCH (n:N) WHERE n.s STARTS WITH 'al' OR n.s ENDS WITH 'ta' CREATE (:M {v: n.s})",
       {"text:alpha", "text:beta"}},
      {kPeople, "MATCH (a:P) WHERE NOT (a)-->() CREATE (:M {v: a.n})", {"text:c"}},
      {kPeople, "MATCH (a)-[r]->(b) WHERE type(r) IN ['LIKES', 'NOPE'] CREATE (:M {v: a.n})", {"text:b"}},
      {kPeople, "MATCH (a:P), (b:P) WHERE id(a) < id(b) AND NOT (a)--(b) CREATE (:M {v: a.n + b.n})", {"text:ac"}},
  };
  // Each case needs its own database, because the closing read counts the :M nodes of every write
  // since it was opened.
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    ASSERT_EQ(run(c.graph), "ok") << c.graph;
    EXPECT_EQ(run(c.write), "ok") << c.write;
    EXPECT_EQ(cells("MATCH (m:M) RETURN m.v AS v ORDER BY v"), c.made) << c.write;
  }
}

TEST_F(StagedWhere, PatternPredicateFollowsOnlyTheNamedRelationships) {
  ASSERT_EQ(run(kPeople), "ok");
  // MATCH gives nine pairs of the three people, and the LIKES from b to c must not pass for KNOWS,
  // so each run adds one :F relationship from a to b.
  const std::string write = "MATCH (a:P), (b:P) WHERE (a)-[:KNOWS]->(b) CREATE (a)-[:F]->(b)";
  // Twice: the temporary tables of the first run do not disturb the second.
  ASSERT_EQ(run(write), "ok");
  ASSERT_EQ(run(write), "ok");
  EXPECT_EQ(cells("MATCH (x)-[:F]->(y) RETURN x.n AS x, y.n AS y"),
            (std::vector<std::string>{"text:a", "text:b", "text:a", "text:b"}));
}

TEST_F(StagedWhere, ReturnAfterTheWriteSeesTheSameRows) {
  ASSERT_EQ(run("CREATE (:N {k: 5}), (:N {k: 7})-[:T]->(:N {k: 9}), (:N)"), "ok");
  // 5 fails the comparison, 7 has an outgoing :T and the node without k gives NULL, which leaves
  // 9.
  EXPECT_EQ(cells("MATCH (n:N) WHERE n.k > 5 AND NOT (n)-->() CREATE (:M) RETURN n.k AS k"),
            std::vector<std::string>{"int:9"});
}

}  // namespace staged_where_test
