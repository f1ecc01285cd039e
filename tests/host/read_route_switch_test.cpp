// ZARN_READ_FAST_PATH, read once per statement: "0", "false", "off" or "no"
// (trimmed, in any case) sends a read through the staged script, which
// EXPLAIN shows by the binds table it fills; unset or any other value keeps
// the read fast path. Both routes give the same rows, and a value that
// fails fails on both: a WITH item no later clause reads is evaluated on
// neither, while one that is read, kept DISTINCT or grouped on is evaluated
// on both.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "env_scope.h"
#include "explain_texts.h"
#include "memory_db_test.h"

namespace zarn_test {
namespace {

class ReadRouteSwitchTest : public MemoryDbTest {
 protected:
  void TearDown() override {
    unsetenv(kReadFastPathSwitch);
    MemoryDbTest::TearDown();
  }
  // Whether the read's plan fills a binds table, as the staged script does.
  bool staged(const char* cypher) { return explained_sql(db_, cypher).find("__binds_") != std::string::npos; }
  // The cells on the read fast path, after checking the staged route's are the same.
  std::vector<std::string> cells_on_both_routes(const char* cypher) {
    std::vector<std::string> staged_cells;
    {
      const EnvScope off(kReadFastPathSwitch, "0");
      staged_cells = cells(cypher);
    }
    const std::vector<std::string> fast_cells = cells(cypher);
    EXPECT_EQ(fast_cells, staged_cells) << cypher;
    return fast_cells;
  }
};

TEST_F(ReadRouteSwitchTest, OffSendsReadsThroughTheStagedScript) {
  ASSERT_EQ(run("CREATE (:P {name: 'a'})-[:R]->(:P {name: 'b'})"), "ok");
  const char* read = "MATCH (a:P)-[:R]->(b:P) RETURN a.name, b.name";
  const std::vector<std::string> fast_rows = cells(read);
  ASSERT_EQ(fast_rows, (std::vector<std::string>{"text:a", "text:b"}));
  EXPECT_FALSE(staged(read));
  struct Case {
    const char* value;
    bool staged;
  };
  for (const Case& c : {Case{"0", true}, Case{" Off ", true}, Case{"false", true}, Case{"NO", true}, Case{"1", false},
                        Case{"yes", false}, Case{"", false}}) {
    setenv(kReadFastPathSwitch, c.value, 1);
    EXPECT_EQ(staged(read), c.staged) << "value '" << c.value << "'";
    EXPECT_EQ(cells(read), fast_rows) << "value '" << c.value << "'";
  }
}

TEST_F(ReadRouteSwitchTest, AWithItemIsEvaluatedWhereALaterClauseReadsIt) {
  ASSERT_EQ(run("CREATE (n {x: 1}) CREATE (n)-[:R]->(n)"), "ok");
  const std::vector<std::string> failed{"error: TypeError: InvalidArgumentValue: property access expects a node, "
                                        "relationship, map, or null"};
  struct Case {
    const char* cypher;
    std::vector<std::string> cells;
  };
  const Case cases[] = {
      {"MATCH (a0)-->(a0) WITH 'B' AS x1, a0.x.d AS x2 WITH x1 RETURN x1", {"text:B"}},
      {"MATCH (a0) WITH a0, a0.x.d AS x2 WITH a0 RETURN a0.x", {"int:1"}},
      {"MATCH (a0) WITH 'B' AS x1, a0.x.d AS x2 WITH * RETURN x1", {"text:B"}},
      {"MATCH (a0) WITH 'B' AS x1, a0.x.d AS x2 SKIP 0 LIMIT 5 WITH x1 RETURN x1", {"text:B"}},
      {"MATCH (a0) WITH 'B' AS x1, a0.x.d AS x2 WITH x1, x2.e AS x3 WITH x1 RETURN x1", {"text:B"}},
      {"MATCH (a0) WITH a0.x.d AS x2 WITH x2 RETURN 1 AS c", {"int:1"}},
      {"MATCH (a0) WITH 'B' AS x1, a0.x.d AS x2 WITH x2 AS x3 RETURN x3", failed},
      {"MATCH (a0) WITH 'B' AS x1, a0.x.d AS x2 RETURN *", failed},
      {"MATCH (a0) WITH 'B' AS x1, a0.x.d AS x2 WHERE x2 IS NULL WITH x1 RETURN x1", failed},
      {"MATCH (a0) WITH 'B' AS x1, a0.x.d AS x2 ORDER BY x2 WITH x1 RETURN x1", failed},
      {"MATCH (a0) WITH DISTINCT 'B' AS x1, a0.x.d AS x2 WITH x1 RETURN x1", failed},
      {"MATCH (a0) WITH count(*) AS c, a0.x.d AS x2 WITH c RETURN c", failed},
      {"MATCH (a0) WITH a0, a0.x.d AS x2 MATCH (a0) WHERE EXISTS { MATCH (x2)-->(b) } RETURN a0.x", failed},
  };
  for (const Case& c : cases) EXPECT_EQ(cells_on_both_routes(c.cypher), c.cells) << c.cypher;
}

// The conditions of a run of MATCH clauses meet the rows in the order a
// route picks: a condition that fails on a row every other condition keeps
// fails on both routes, and tested last it meets the same rows on both.
TEST_F(ReadRouteSwitchTest, AMatchConditionFailsOnBothRoutesOnARowTheOthersKeep) {
  const char* read = "MATCH (a0) WHERE duration({days: a0.i}) IS NOT NULL MATCH (a0)-[r1]-(a2)-[r3*2]->(a0) "
                     "WHERE (a2)<-[:S]-(a0) RETURN a0.k";
  const char* tested_last = "MATCH (a0) MATCH (a0)-[r1]-(a2)-[r3*2]->(a0) WHERE (a2)<-[:S]-(a0) "
                            "WITH * WHERE duration({days: a0.i}) IS NOT NULL RETURN a0.k";
  // A cycle of three without the S relationship: every row the patterns
  // match fails the pattern test, which the read fast path's SQL tests first.
  ASSERT_EQ(run("CREATE (a:N {k: 1})-[:T]->(b:N {k: 2})-[:T]->(:N {k: 3})-[:T]->(a)"), "ok");
  EXPECT_EQ(cells_on_both_routes(tested_last), std::vector<std::string>{});
  ASSERT_EQ(run("MATCH (a {k: 1}), (b {k: 2}) CREATE (a)-[:S]->(b)"), "ok");
  const std::vector<std::string> failed{"error: ArgumentError: temporal constructor field 'days' must be numeric"};
  EXPECT_EQ(cells_on_both_routes(read), failed);
  EXPECT_EQ(cells_on_both_routes(tested_last), failed);
  ASSERT_EQ(run("MATCH (n) SET n.i = n.k"), "ok");
  EXPECT_EQ(cells_on_both_routes(read), (std::vector<std::string>{"int:1", "int:1"}));
}

}  // namespace
}  // namespace zarn_test
