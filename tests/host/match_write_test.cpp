// MATCH patterns driving writes end to end: each match of the pattern runs
// the block's writes once, disconnected parts cross, inline filters and
// labels select, unknown types match nothing.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memory_db_test.h"
#include "zarn.h"

namespace match_write_test {

using Cells = std::vector<std::string>;

class MatchWriteTest : public zarn_test::MemoryDbTest {};

TEST_F(MatchWriteTest, PatternWithDisconnectedPartMakesOneRelationshipPerMatch) {
  ASSERT_EQ(run("CREATE (:A {k: 1})-[:R]->(:B {k: 2}), (:A {k: 3})-[:R]->(:B {k: 4}), (:C {k: 5}), (:C {k: 6})"),
            "ok");
  const char* query = "MATCH (a:A)-[:R]->(b), (c:C) CREATE (b)-[:S]->(c)";
  ASSERT_EQ(run(query), "ok");
  const Cells once{"int:2", "int:5", "int:2", "int:6", "int:4", "int:5", "int:4", "int:6"};
  EXPECT_EQ(cells("MATCH (b)-[:S]->(c) RETURN b.k, c.k ORDER BY b.k, c.k"), once);
  ASSERT_EQ(run(query), "ok");
  EXPECT_EQ(cells("MATCH ()-[s:S]->() RETURN count(s) AS n"), Cells{"int:8"});
}

TEST_F(MatchWriteTest, MatchedValuesFeedTheWrites) {
  ASSERT_EQ(run("CREATE (:N {v: 1}), (:N {v: 'two'}), (:N), (:O {v: 9})"), "ok");
  ASSERT_EQ(run("MATCH (n:N) CREATE (:M {v: n.v})"), "ok");
  EXPECT_EQ(cells("MATCH (m:M) RETURN m.v ORDER BY m.v"), (Cells{"text:two", "int:1", "null"}));
}

TEST_F(MatchWriteTest, InlineFiltersAndWhereOnSingleNodesSelectTheEnds) {
  ASSERT_EQ(run("CREATE ({k: 1}), ({k: 2}), ({k: 2, x: true}), ({k: 3})"), "ok");
  ASSERT_EQ(run("MATCH (a), (b) WHERE a.k = 1 AND b.k = 2 CREATE (a)-[:T]->(b)"), "ok");
  ASSERT_EQ(run("MATCH (a {k: 3}), (b {x: true}) CREATE (a)-[:U]->(b)"), "ok");
  const Cells expected{"int:1", "text:T", "int:2", "int:1", "text:T", "int:2", "int:3", "text:U", "int:2"};
  EXPECT_EQ(cells("MATCH (a)-[r]->(b) RETURN a.k, type(r), b.k ORDER BY a.k, type(r)"), expected);
  // The same read inside a statement that writes runs through the staged blocks.
  EXPECT_EQ(cells("MATCH (a)-[r:T]->(b) CREATE (:Seen) RETURN a.k, type(r), b.k"),
            (Cells{"int:1", "text:T", "int:2", "int:1", "text:T", "int:2"}));
}

TEST_F(MatchWriteTest, NamesWithoutIdsMatchNothing) {
  ASSERT_EQ(run("CREATE (:A)-[:R]->(:A)"), "ok");
  const char* queries[] = {
      "MATCH ()-[r:NOPE]->() CREATE ()",
      "MATCH (:Nolabel)-->() CREATE ()",
      "MATCH ({nokey: 1})-->() CREATE ()",
  };
  for (const char* query : queries) EXPECT_EQ(run(query), "ok") << query;
  EXPECT_EQ(cells("MATCH (n) RETURN count(n) AS n"), Cells{"int:2"});
}

TEST_F(MatchWriteTest, RelationshipsOfOneMatchAreDistinct) {
  ASSERT_EQ(run("CREATE (a:L)-[:R]->(a)"), "ok");
  ASSERT_EQ(run("MATCH (x)-[r1]-(y)-[r2]-(z) CREATE (:Hit)"), "ok");
  EXPECT_EQ(cells("MATCH (h:Hit) RETURN count(h) AS n"), Cells{"int:0"});
}

// A property value of a CREATE or MERGE pattern that is no constant is
// computed per row from literals, lists, arithmetic, properties, value
// functions and graph accessors; a bare node or relationship variable stores
// its id; other forms are refused naming the form or the unknown name.
TEST_F(MatchWriteTest, PatternPropertyValuesComputeOrNameTheirRefusal) {
  ASSERT_EQ(run("CREATE (:P {name: 'a', v: 1, l: [1, 2]})-[:R {w: 3}]->(:P {name: 'b', v: 2, l: [3]})"), "ok");
  struct Case {
    const char* query;
    Cells expected;
  };
  const Case cases[] = {
      {"MATCH (n:P {v: 1}) CREATE (m:Q {x: n.v + 2 * 3, y: [1 + 1, -n.v], z: toUpper(n.name)}) RETURN m.x, m.y, m.z",
       {"int:7", "json:[2,-1]", "text:A"}},
      {"MATCH (n:P {v: 1})-[r]->() CREATE (m:Q {x: n, y: r}) RETURN m.x = id(n), m.y = id(r)",
       {"bool:true", "bool:true"}},
      {"MATCH (n:P {v: 2}) WITH n.v AS k, {a: {b: n.name}} AS map CREATE (m:Q {x: k * 10, y: map.a.b}) RETURN m.x, m.y",
       {"int:20", "text:b"}},
      {"MATCH (n:P {v: 2}) MERGE (m:Q {x: n.v * 100, d: date({year: 2000 + n.v})}) RETURN m.x, toString(m.d)",
       {"int:200", "text:2002-01-01"}},
      {"MATCH (n:P) CREATE (:Q {x: n.v > 1})", {"error: Invalid query: unsupported dynamic expr: n.v > 1"}},
      {"MATCH (n:P) CREATE (:Q {x: {a: n.v}})", {"error: Invalid query: unsupported dynamic expr: {a: n.v}"}},
      {"MATCH (n:P) CREATE (:Q {x: CASE WHEN n.v > 1 THEN 1 END})",
       {"error: Invalid query: unsupported dynamic expr: CASE WHEN n.v > 1 THEN 1 END"}},
      {"MATCH (n:P) CREATE (:Q {x: n.l[0]})", {"error: Invalid query: unsupported dynamic expr: n.l[0]"}},
      {"MATCH (n:P {v: 1}) CREATE (m:Q {x: size(n.l)}) RETURN m.x", {"int:2"}},
      {"MATCH (n:P) CREATE (:Q {x: q})", {"error: Invalid query: unknown alias 'q' in dynamic expr"}},
      {"MATCH (n:P) MERGE (:Q {x: q.v})", {"error: Invalid query: unknown alias 'q' in dynamic property"}},
  };
  for (const Case& c : cases) EXPECT_EQ(cells(c.query), c.expected) << c.query;
  EXPECT_EQ(cells("MATCH (q:Q) RETURN count(q) AS n"), Cells{"int:5"});
}

}  // namespace match_write_test
