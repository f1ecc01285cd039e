// Projections of read-write statements end to end: aggregates and groups,
// WITH between blocks, path values and list comprehensions. Read-only
// queries run behind a write so that they take the staged path.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memory_db_test.h"

namespace stage5_with_paths_test {

struct ProjectionCase {
  const char* query;
  std::vector<std::string> cells;  // row after row, or {"error: <message>"}
};

class Stage5WithPaths : public zarn_test::MemoryDbTest {
 protected:
  void expect_cases(const std::vector<ProjectionCase>& cases) {
    for (const ProjectionCase& c : cases) EXPECT_EQ(cells(c.query), c.cells) << c.query;
  }
};

TEST_F(Stage5WithPaths, ReturnAggregates) {
  expect_cases({
      // Graph items group by their ids; ORDER BY of one reads the id.
      {"CREATE (:V {x: 2}), (:V {x: 1}) WITH 1 AS one MATCH (n:V) RETURN n, count(*) + 1 AS c ORDER BY n DESC",
       {R"(json:{"identity":2,"labels":["V"],"properties":{"x":1},"elementId":"2"})", "int:2",
        R"(json:{"identity":1,"labels":["V"],"properties":{"x":2},"elementId":"1"})", "int:2"}},
      {"CREATE (:T) WITH 1 AS one MATCH (n:Nope) RETURN count(*) AS c", {"int:0"}},
      {"CREATE (:G {name: 'b'}), (:G {name: 'a'}), (:G {name: 'b'}) WITH 1 AS one MATCH (n:G) "
       "RETURN n.name AS name, count(*) AS c",
       {"text:b", "int:2", "text:a", "int:1"}},
      {"CREATE (:U {x: 1}), (:U {x: 1}) WITH 1 AS one MATCH (n:U) RETURN count(*) + 1 AS c, n.x AS x",
       {"int:3", "int:1"}},
      {"CREATE (:A)-[:R]->(:B) WITH 1 AS one MATCH p = (:A)-->() RETURN length(p) AS l, count(*) AS c",
       {"int:1", "int:1"}},
      {"CREATE (:A)-[:R]->(:B) WITH 1 AS one MATCH (:A)-[r]->() RETURN sum(type(r)) AS s",
       {"error: Invalid query: unsupported Stage5 shape: RETURN aggregates: SUM/AVG/MIN/MAX over type(r) not "
        "supported"}},
      // A text is no number to add up.
      {"CREATE (:A)-[:R]->(:B) WITH 1 AS one MATCH (:A)-[r]->() WITH sum(type(r)) AS s RETURN s",
       {"error: TypeError: InvalidArgumentType: sum() expects numeric values"}},
      {"CREATE (:T) WITH 1 AS one UNWIND ['a', 'b'] AS x RETURN sum(x) AS s",
       {"error: TypeError: InvalidArgumentType: sum() expects numeric values"}},
  });
}

TEST_F(Stage5WithPaths, WithHandsOnGroupsAndDistinctRows) {
  expect_cases({
      {"CREATE (:T) WITH 1 AS one MATCH (n:Nope) WITH count(*) AS c RETURN c", {"int:0"}},
      {"CREATE (:P {name: 'a'}) WITH 1 AS one MATCH (n:P) WITH n, count(*) AS c RETURN n.name AS name, c",
       {"text:a", "int:1"}},
      {"CREATE (:T) WITH 1 AS one UNWIND [1, 1, 2] AS x WITH x, count(*) AS c WHERE c > 1 RETURN x, c",
       {"int:1", "int:2"}},
      {"CREATE (:T) WITH 1 AS one UNWIND [3, 1, 3, 1, 2] AS x WITH DISTINCT x RETURN x",
       {"int:3", "int:1", "int:2"}},
      // An integer computed in one block stays an integer in the next.
      {"CREATE (:W) WITH abs(-3) AS a, abs(-2.5) AS f, 7 / 2 AS d MATCH (:W) RETURN a, f, d",
       {"int:3", "float:2.500000", "int:3"}},
  });
}

TEST_F(Stage5WithPaths, PathValues) {
  ASSERT_EQ(run("CREATE (:A {v: 1})-[:R]->(:B {v: 10}), (:A {v: 2})-[:R]->(:B {v: 20}), (:A {v: 3})"), "ok");
  expect_cases({
      // A length-0 path: its start node, no relationships, length 0.
      {"MATCH p = (a:A {v: 3}) CREATE (:X) RETURN size(nodes(p)) AS n, relationships(p) AS r, length(p) AS l",
       {"int:1", "json:[]", "int:0"}},
      // WITH p keeps the paths of the rows that survive, each its own.
      {"MATCH p = (a:A)-->(b) CREATE (:X) WITH p, b WHERE b.v > 10 RETURN [n IN nodes(p) | n.v] AS vs, length(p) AS l",
       {"json:[2,20]", "int:1"}},
      {"MATCH p = (a:A)-->(b) WITH p, b ORDER BY b.v DESC LIMIT 1 CREATE (:X) WITH p RETURN [n IN nodes(p) | n.v] AS vs",
       {"json:[2,20]"}},
      // length(p) inside an UNWIND list reads the row's path.
      {"MATCH p = (a:A {v: 1})-->() UNWIND [length(p), 5] AS l CREATE (:X {l: l}) RETURN l", {"int:1", "int:5"}},
      {"MATCH p = (a:A {v: 1})-->() CREATE (:X) WITH p UNWIND [length(p), 5] AS l RETURN l", {"int:1", "int:5"}},
      // A row without a path gives null.
      {"MATCH (a:A) OPTIONAL MATCH p = (a)-->() CREATE (:X) RETURN a.v AS v, length(p) AS l ORDER BY v",
       {"int:1", "int:1", "int:2", "int:1", "int:3", "null"}},
      // The WHERE after a WITH that groups by a path reads each group's path.
      {"MATCH p = (a:A)-->(b) CREATE (:X) WITH p AS q, max(b.v) AS m WHERE length(q) > 0 AND m > 10 "
       "RETURN [n IN nodes(q) | n.v] AS vs, m",
       {"json:[2,20]", "int:20"}},
      {"MATCH p = (a:A)-[*0..1]->(b) CREATE (:X) WITH p AS q, count(*) AS c WHERE q IS NOT NULL AND length(q) = 0 "
       "RETURN [n IN nodes(q) | n.v] AS vs, c ORDER BY vs",
       {"json:[1]", "int:1", "json:[2]", "int:1", "json:[3]", "int:1"}},
  });
}

TEST_F(Stage5WithPaths, ListComprehensions) {
  expect_cases({
      {"CREATE (:T) WITH 1 AS one RETURN [x IN [1, 2, 3] WHERE x > 1 | x * 10] AS l, [x IN null | x] AS n",
       {"json:[20,30]", "null"}},
      {"CREATE (:T) WITH [1, -1, 2] AS l RETURN size([x IN l WHERE x > 0]) AS s", {"int:2"}},
      {"CREATE (:T {age: 40}), (:T {age: 20}), (:T {age: 35}) WITH 1 AS one MATCH (n:T) "
       "RETURN [x IN collect(n.age) WHERE x > 30 | x * 2] AS l",
       {"json:[80,70]"}},
      // Division and modulo keep Cypher's rules element by element.
      {"CREATE (:T) RETURN [x IN ['a'] | x / 2] AS l", {"error: TypeError: division operands must be numeric"}},
      {"CREATE (:T) RETURN [x IN [1] | x / 0] AS l", {"error: ArithmeticError: Integer division by zero"}},
      {"CREATE (:T) WITH 1 AS one UNWIND [5.5, 7] AS v RETURN [x IN collect(v) | x % 2] AS l, sum(v) % 2 AS m",
       {"json:[1.5,1]", "float:0.500000"}},
  });
}

// Equal driving rows stay apart when an OPTIONAL MATCH finds nothing for
// them, and a relationship deleted in the block keeps its type.
TEST_F(Stage5WithPaths, OptionalRowsAndDeletedRelationships) {
  expect_cases({
      {"UNWIND [1, 1] AS x CREATE (:T) WITH x OPTIONAL MATCH (m:T) WHERE m.v = x RETURN x, m",
       {"int:1", "null", "int:1", "null"}},
      {"CREATE ()-[:T]->() WITH 1 AS one MATCH ()-[r:T]->() DELETE r RETURN type(r) AS t, count(*) AS c",
       {"text:T", "int:1"}},
  });
}

// Constant ranges are listed up to 10,000 values and enumerated in SQL past
// that; a range ending at the greatest integer stops there.
TEST_F(Stage5WithPaths, ConstantRangesDriveRows) {
  expect_cases({
      {"UNWIND range(1, 20000) AS x WITH x WHERE x > 19998 CREATE (:Y) RETURN x", {"int:19999", "int:20000"}},
      {"UNWIND range(9223372036854775806, 9223372036854775807) AS x CREATE (:Z) RETURN x",
       {"int:9223372036854775806", "int:9223372036854775807"}},
      {"UNWIND range(1, 5, 0) AS x CREATE (:Z) RETURN x", {"error: Invalid query: range() step must not be 0"}},
  });
}

}  // namespace stage5_with_paths_test
