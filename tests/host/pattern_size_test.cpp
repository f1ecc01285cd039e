// size() of a pattern comprehension in a projection end to end: it counts the
// matches of the pattern from each row, with the comprehension's WHERE and
// relationship types applied, and 0 when nothing matches.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bulk_write_switch.h"
#include "owned_text.h"
#include "table_cells.h"
#include "zarn.h"

namespace pattern_size_test {

class PatternSize : public ::testing::Test {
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
    if (zarn_exec_one(db_, cypher.c_str(), &table, &err) != ZARN_OK) return {"error: " + zarn_test::take(err)};
    std::vector<std::string> out = zarn_test::table_cells(table);
    zarn_table_close(table);
    return out;
  }

  zarn_db* db_ = nullptr;
};

// x has three T and one OTHER relationship out and one T in; y has none.
constexpr const char* kHub =
    "CREATE (x:X {n: 'x'}), (y:X {n: 'y'}), (x)-[:T]->(:Q {k: 1}), (x)-[:T]->(:Q {k: 2}), "
    "(x)-[:T]->(:Q {k: 1}), (x)-[:OTHER]->(:Q), (:Q)-[:T]->(x)";

TEST_F(PatternSize, CountsThePatternMatchesOfEachRow) {
  ASSERT_EQ(run(kHub), "ok");
  const struct {
    std::string pattern;
    std::vector<std::string> sizes;  // of x, then y
  } cases[] = {
      {"(a)-->()", {"int:4", "int:0"}},
      {"(a)-[:T]->()", {"int:3", "int:0"}},
      {"(a)-[:T|OTHER]->()", {"int:4", "int:0"}},
      {"(a)<--()", {"int:1", "int:0"}},
      {"(a)--()", {"int:5", "int:0"}},
      {"(a)-[:T]->(q:Q) WHERE q.k = 1", {"int:2", "int:0"}},
      {"(a)-[:T]->(:Q {k: 2})", {"int:1", "int:0"}},
  };
  for (const auto& c : cases) {
    const std::string query = "MATCH (a:X) RETURN size([" + c.pattern + " | 1]) AS s ORDER BY a.n";
    EXPECT_EQ(cells(query), c.sizes) << query;
  }
}

TEST_F(PatternSize, TakesPartInLargerExpressions) {
  ASSERT_EQ(run(kHub), "ok");
  EXPECT_EQ(cells("MATCH (n:X) RETURN n.n AS n, size([(n)--() | n.n]) > 0 AS linked ORDER BY n"),
            (std::vector<std::string>{"text:x", "bool:true", "text:y", "bool:false"}));
  EXPECT_EQ(cells("MATCH (a:X) RETURN size([(a)-[:T]->() | 1]) * 10 + size([(a)<--() | 1]) AS s ORDER BY s"),
            (std::vector<std::string>{"int:0", "int:31"}));
}

// Inside a list comprehension the pattern still starts at each row's node; a
// pattern element named like a comprehension's element is refused, not
// matched as a variable of its own; one named like an unwound node is that
// node.
TEST_F(PatternSize, InsideListComprehensionsEachRowMatchesItsOwnNode) {
  ASSERT_EQ(run(kHub), "ok");
  const struct {
    const char* query;
    std::vector<std::string> cells;
  } cases[] = {
      {"MATCH (x:X) RETURN [y IN [1, 2] | size([(x)-[:T]->() | 1]) + y] AS l ORDER BY x.n",
       {"json:[4,5]", "json:[1,2]"}},
      {"MATCH (x:X) RETURN [y IN [1, 2] WHERE y < size([(x)-->() | 1])] AS l ORDER BY x.n", {"json:[1,2]", "json:[]"}},
      {"MATCH (x:X) RETURN [y IN [x] | size([(y)-[:T]->() | 1])]",
       {"error: Invalid query: pattern comprehension variable 'y' names a value, not a node or relationship of the "
        "query"}},
      {"MATCH (x:X) WITH collect(x) AS xs UNWIND xs AS x RETURN size([(x)-[:T]->() | 1])", {"int:3", "int:0"}},
  };
  for (const char* fast : {"1", "0"}) {
    const zarn_test::SwitchScope route_switch(fast, zarn_test::kReadFastPathSwitch);
    for (const auto& c : cases) EXPECT_EQ(cells(c.query), c.cells) << c.query << " fast path " << fast;
  }
}

}  // namespace pattern_size_test
