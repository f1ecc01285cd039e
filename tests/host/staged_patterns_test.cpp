// Patterns the staged planner decides per row: the named path a MERGE binds,
// full EXISTS subqueries (nested ones too) and the variable-length
// relationship of an OPTIONAL MATCH, each read after the clause that binds
// it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memory_db_test.h"

namespace staged_patterns_test {

using Cells = std::vector<std::string>;

struct QueryCase {
  const char* query;
  Cells expected;  // every cell, row after row, or {"error: ..."}
};

class StagedPatternsTest : public zarn_test::MemoryDbTest {
 protected:
  void expect_all(const char* graph, const std::vector<QueryCase>& cases) {
    ASSERT_EQ(run(graph), "ok");
    for (const QueryCase& c : cases) EXPECT_EQ(cells(c.query), c.expected) << c.query;
  }
};

// The path is the one the MERGE found or made, in written order, once per
// row; run again it is found, not made.
TEST_F(StagedPatternsTest, MergeBindsItsNamedPath) {
  const char* made = "MERGE p = (a:MA {k: 1})-[:R]->(b:MB) RETURN length(p), [x IN nodes(p) | x.k]";
  EXPECT_EQ(cells(made), (Cells{"int:1", "json:[1,null]"}));
  EXPECT_EQ(cells(made), (Cells{"int:1", "json:[1,null]"}));
  EXPECT_EQ(cells("MATCH (a:MA)-[r:R]->(b:MB) RETURN count(r)"), (Cells{"int:1"}));

  expect_all("CREATE (:MK {k: 1}), (:MK {k: 2})",
             {
                 // A left-pointing hop keeps the written order of its ends.
                 {"MERGE p = (a:MC {k: 1})<-[:S]-(b:MD {k: 2}) RETURN [x IN nodes(p) | x.k]", {"json:[1,2]"}},
                 {"MATCH (b:MD)-[:S]->(a:MC) RETURN a.k, b.k", {"int:1", "int:2"}},
                 // Two hops, the relationships unnamed.
                 {"MERGE p = (a:ME {k: 1})-[:T]->(b:MF {k: 2})-[:U]->(c:MG {k: 3}) "
                  "RETURN length(p), [x IN nodes(p) | x.k], [r IN relationships(p) | type(r)]",
                  {"int:2", "json:[1,2,3]", "json:[\"T\",\"U\"]"}},
                 // A single node.
                 {"MERGE p = (n:MH {k: 5}) RETURN length(p), [x IN nodes(p) | x.k]", {"int:0", "json:[5]"}},
                 // Every row its own path, handed over by WITH too.
                 {"MATCH (a:MK) MERGE p = (a)-[:R]->(b:ML {k: a.k * 10}) WITH a, p "
                  "RETURN a.k, [x IN nodes(p) | x.k] ORDER BY a.k",
                  {"int:1", "json:[1,10]", "int:2", "json:[2,20]"}},
             });
}

// A MERGE that matches twice numbers the rows again; the paths the MATCH
// and the OPTIONAL MATCH bound stay with their rows.
TEST_F(StagedPatternsTest, PathsFollowTheRowsAMergeMultiplies) {
  expect_all("CREATE (:NA {k: 1})-[:R]->(:NB {k: 10}), (:NA {k: 2})-[:R]->(:NB {k: 20}), (:NZ {k: 7}), (:NZ {k: 8})",
             {
                 {"MATCH p = (a:NA)-->(b) MERGE (c:NZ) RETURN [x IN nodes(p) | x.k], c.k ORDER BY a.k, c.k",
                  {"json:[1,10]", "int:7", "json:[1,10]", "int:8", "json:[2,20]", "int:7", "json:[2,20]", "int:8"}},
                 {"MATCH (a:NA) OPTIONAL MATCH p = (a)-->(b) MERGE (c:NZ) MERGE q = (c)-[:Q]->(:NW) "
                  "RETURN [x IN nodes(p) | x.k], [x IN nodes(q) | x.k] ORDER BY a.k, c.k",
                  {"json:[1,10]", "json:[7,null]", "json:[1,10]", "json:[8,null]", "json:[2,20]", "json:[7,null]",
                   "json:[2,20]", "json:[8,null]"}},
             });
}

// EXISTS { MATCH pattern WHERE ... RETURN ... } decides each row, reading
// the row's variables, also from tests nested in its WHERE.
TEST_F(StagedPatternsTest, ExistsSubqueriesNestedInEachOther) {
  expect_all(
      "CREATE (a:P {k: 1})-[:R]->(:P {k: 1}), (a)-[:R]->(:P {k: 2}), (c:P {k: 3})-[:R]->(:P {k: 4})",
      {
          {"MATCH (n:P) WHERE EXISTS { MATCH (m) WHERE EXISTS { (n)-->(m) WHERE n.k = m.k } RETURN m } RETURN n.k",
           {"int:1"}},
          // Two relationships of one pattern are never the same one.
          {"MATCH (n:P) WHERE EXISTS { MATCH (m:P) WHERE EXISTS { MATCH (x)<-[:R]-(n)-[:R]->(m) RETURN x } "
           "RETURN true } RETURN n.k",
           {"int:1"}},
          {"MATCH (n:P) WHERE EXISTS { MATCH (m:P) WHERE EXISTS { MATCH (x) WHERE (x)<-[:R]-(n)-[:R]->(m) "
           "RETURN x } RETURN true } RETURN n.k",
           {"int:1"}},
          {"MATCH (n:P) WHERE NOT EXISTS { MATCH (n)-[:R]->(m) WHERE m.k > 1 RETURN m } RETURN n.k ORDER BY n.k",
           {"int:1", "int:2", "int:4"}},
          // In a writing block.
          {"MATCH (n:P) WHERE EXISTS { MATCH (n)-[:R]->(m) WHERE EXISTS { MATCH (m) WHERE m.k > 3 RETURN m } "
           "RETURN m } SET n.big = true RETURN n.k",
           {"int:3"}},
          {"MATCH (n:P) WHERE (n)-[:R]->()<-[:R]-(n) RETURN n.k", {}},
          {"MATCH (n:P) WHERE EXISTS { MATCH (n)-->(m) RETURN count(m) } RETURN n",
           {"error: Invalid query: full existential subquery final RETURN with aggregates is not supported yet"}},
          {"MATCH (n:P) WHERE EXISTS { MATCH (n)-->(m) RETURN m LIMIT 1 } RETURN n",
           {"error: Invalid query: full existential subquery RETURN with SKIP/LIMIT is not supported yet"}},
      });
}

// The relationship list of an OPTIONAL MATCH's variable-length
// relationship: read by the group's WHERE and the projection, NULL where the
// group matched nothing.
TEST_F(StagedPatternsTest, OptionalVariableLengthRelationship) {
  expect_all("CREATE (:VA {k: 1})-[:VR]->(:VB)-[:VR]->(:VC), (:VD {k: 2})",
             {
                 {"MATCH (a) WHERE a.k IS NOT NULL OPTIONAL MATCH (a)-[r*]->(c:VC) RETURN a.k, size(r) ORDER BY a.k",
                  {"int:1", "int:2", "int:2", "null"}},
                 {"MATCH (a:VA), (d:VD) OPTIONAL MATCH (a)-[r*]-(d) WHERE r IS NULL RETURN d.k, r",
                  {"int:2", "null"}},
                 {"MATCH (a:VA) OPTIONAL MATCH (a)-[r*]->(c) WHERE r IS NOT NULL SET c.seen = true "
                  "RETURN size(r) ORDER BY size(r)",
                  {"int:1", "int:2"}},
             });
}

}  // namespace staged_patterns_test
