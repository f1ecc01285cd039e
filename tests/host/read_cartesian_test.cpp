// MATCH of disconnected node patterns, end to end: the read fast path
// answers with one SELECT over the product of each pattern's own read, and
// its rows must equal the staged script's for the same statement.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memory_db_test.h"
#include "route_twins.h"
#include "zarn.h"

namespace read_cartesian_test {

using zarn_test::explained_sql;
using zarn_test::sorted_rows;
using zarn_test::staged_twin;
using Rows = std::vector<std::string>;

// People a, b, c (age 40 as text on a, 50 and null), cities x and y (cap 30
// and 45), an unlabelled node with a name, and one relationship that no
// cartesian read may see.
class ReadCartesianTest : public zarn_test::MemoryDbTest {
 protected:
  void SetUp() override {
    MemoryDbTest::SetUp();
    ASSERT_EQ(run("CREATE (a:P {name: 'a', age: '40'}), (:P {name: 'b', age: 50}), (:P:R {name: 'c'}), "
                  "(x:Q {name: 'x', cap: 30}), (:Q {name: 'y', cap: 45}), ({name: 'u'}), (a)-[:T]->(x)"),
              "ok");
  }

  // The fast path takes the cartesian route, and answers as the staged script does.
  void expect_cartesian_as_staged(const std::string& cypher) {
    const std::string sql = explained_sql(db_, cypher);
    EXPECT_NE(sql.find("FROM cart_0"), std::string::npos) << cypher << "\n" << sql;
    const Rows fast = sorted_rows(db_, cypher);
    EXPECT_EQ(fast, sorted_rows(db_, staged_twin(cypher))) << cypher;
    if (!fast.empty()) {
      EXPECT_FALSE(fast.front().starts_with("error")) << cypher << ": " << fast.front();
    }
  }
};

TEST_F(ReadCartesianTest, RowsEqualTheStagedScript) {
  const char* const cases[] = {
      "MATCH (a:P), (c:Q) RETURN a, c",
      "MATCH (a:P), (c:Q) RETURN a.name AS n, id(c) AS i, c.name",
      "MATCH (a:P), (c:Q) RETURN DISTINCT c.name",
      "MATCH (a:P {name: 'a'}), (c:Q), (d) RETURN a.name, c.name, d.name",
      "MATCH (a:P), (c:Q) WHERE a.name = 'a' OR c.cap > 40 RETURN a.name, c.name",
      "MATCH (a:P), (c:Q) WHERE a:R AND NOT c.name STARTS WITH 'y' RETURN a.name, c.name",
      "MATCH (a:P), (c:Q) WHERE a.age <> c.cap RETURN a.name, c.name",
      "MATCH (a:P), (c:Q) WHERE (a)-->(c) RETURN a.name, c.name",
      "MATCH (a:P), (c:Q) RETURN c.name AS k, count(*) AS n, collect(a.name) AS names, max(c.cap) AS m",
      "MATCH (a:P), (c:Q) RETURN a, count(DISTINCT c) AS n, collect(c) AS cs",
      "MATCH (a:P), (c:Q) RETURN count(*) * 2 AS twice",
      "MATCH (:P), (:Q) RETURN count(*) AS n",
      "MATCH (a:P), (c:Q) RETURN a.name + c.name AS pair ORDER BY pair DESC SKIP 1 LIMIT 3",
      "MATCH (a:P), (c:Q) RETURN labels(a) AS l, properties(c) AS p, keys(c) AS k, a:R AS r",
      "MATCH (a:P), (c:Q) RETURN c.name AS n, sum(c.cap) / count(*) AS avg ORDER BY n",
      "MATCH (a:P), (c:Q) RETURN a.name AS n SKIP 5",
  };
  for (const char* cypher : cases) expect_cartesian_as_staged(cypher);
}

// The three ways the product used to go wrong: join aliases that sanitise
// alike, a computed grouping key, and an ordered comparison of text with a
// number (null in Cypher, where SQLite would order text above numbers).
TEST_F(ReadCartesianTest, AliasesGroupingAndComparisonsFollowCypher) {
  const char* const cases[] = {
      "MATCH (a:P), (c:Q) RETURN a.name, c.name AS a_name",
      "MATCH (a:P), (c:Q) RETURN c.name + '!' AS x, count(*) AS n",
      "MATCH (a:P), (c:Q) WHERE a.age > c.cap RETURN a.name, c.name",
  };
  for (const char* cypher : cases) expect_cartesian_as_staged(cypher);
  EXPECT_EQ(sorted_rows(db_, cases[0]),
            (Rows{R"(["a","x"])", R"(["a","y"])", R"(["b","x"])", R"(["b","y"])", R"(["c","x"])", R"(["c","y"])"}));
  EXPECT_EQ(sorted_rows(db_, cases[1]), (Rows{R"(["x!",3])", R"(["y!",3])"}));
  EXPECT_EQ(sorted_rows(db_, cases[2]), (Rows{R"(["b","x"])", R"(["b","y"])"}));
}

// Cypher puts numbers above text; SQLite's own MIN and MAX put text above
// numbers, so both take Cypher's order on every read route.
TEST_F(ReadCartesianTest, MinAndMaxOrderValuesAsCypher) {
  EXPECT_EQ(sorted_rows(db_, "MATCH (a:P) RETURN max(a.age) AS m, min(a.age) AS mi"), Rows{R"([50,"40"])"});
  expect_cartesian_as_staged("MATCH (a:P), (c:Q) RETURN c.name AS k, max(a.age) AS m, min(a.age) AS mi");
}

// Expressions the product's SELECT does not write take the general SELECT,
// and values that may be whole nodes the staged script, with the same rows.
TEST_F(ReadCartesianTest, OtherProjectionsTakeAnotherRoute) {
  const char* const cases[] = {
      "MATCH (a:P), (c:Q) RETURN [a.name, c.name] AS l, c.name IN ['x'] AS in_x",
      "MATCH (a:P), (c:Q) RETURN a = c AS same, a.name AS n",
      "MATCH (a:P), (c:Q) RETURN coalesce(a, c) AS n",
      "MATCH (a:P)-[r]->(c) RETURN coalesce(r) AS r, CASE WHEN a.name = 'a' THEN c ELSE a END AS n",
  };
  for (const char* cypher : cases) {
    EXPECT_EQ(explained_sql(db_, cypher).find("cart_0"), std::string::npos) << cypher;
    const Rows fast = sorted_rows(db_, cypher);
    EXPECT_EQ(fast, sorted_rows(db_, staged_twin(cypher))) << cypher;
    ASSERT_FALSE(fast.empty());
    EXPECT_FALSE(fast.front().starts_with("error")) << cypher << ": " << fast.front();
  }
}

}  // namespace read_cartesian_test
