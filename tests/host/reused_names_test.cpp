// Names used again: a relationship a later MATCH clause names again is the
// same relationship, and a WITH alias that takes the name of a node or
// relationship is the aliased value in the WITH's WHERE. Both read routes,
// reads and writes.
#include <gtest/gtest.h>

#include "fresh_route_cases.h"

namespace zarn_test {
namespace {

TEST(ReusedNames, RelationshipNamedAgainByALaterMatchIsJoined) {
  expect_cases_on_both_routes(
      kTwoChains,
      {
          {"MATCH ()-[r:E]->() MATCH (x)-[r]->(y) RETURN count(*)", {"[2]"}},
          {"MATCH ()-[r:E]->() MATCH (x)-[r]->(y) RETURN x.k, y.k", {"[1,2]", "[2,3]"}},
          {"MATCH ()-[r:E]->() MATCH (x)<-[r]-(y) RETURN x.k, y.k", {"[2,1]", "[3,2]"}},
          {"MATCH ()-[r:E]->() MATCH (x)-[r]-(y) RETURN x.k, y.k", {"[1,2]", "[2,1]", "[2,3]", "[3,2]"}},
          {"MATCH ()-[r:E]->() MATCH ()-[r:F]->() RETURN count(*)", {"[0]"}},
          {"MATCH ()-[r]->() MATCH ()-[r]->() MATCH ()-[r]->() RETURN count(*)", {"[3]"}},
          {"MATCH (a:A)-[r]->() MATCH (a)-[r]->(y) RETURN a.k, y.k", {"[1,2]", "[4,5]"}},
          {"MATCH ()-[r:E]->() MATCH (x)-[r]->(y) SET y.hit = true RETURN y.k", {"[2]", "[3]"},
           "MATCH (y {hit: true}) RETURN y.k", {"[2]", "[3]"}},
      });
}

// One MATCH clause cannot name a relationship twice (it would have to be two
// relationships); a list of relationships is joined only when a WITH
// carries it.
TEST(ReusedNames, RefusedRepeats) {
  expect_cases_on_both_routes(
      kTwoChains,
      {
          {"MATCH (a)-[r]->()-[r]->(a) RETURN r",
           {"error: Invalid query: relationship variable 'r' is bound more than once in one MATCH"}},
          {"MATCH (a)-[r]->(), ()-[r]->(b) RETURN r",
           {"error: Invalid query: relationship variable 'r' is bound more than once in one MATCH"}},
          {"MATCH ()-[r*1..2]->() MATCH ()-[r*1..2]->() RETURN count(*)",
           {"error: Invalid query: variable-length relationship variable 'r' is bound again by a later MATCH"}},
          {"MATCH ()-[r]->() MATCH ()-[r*1..2]->() RETURN count(*)",
           {"error: Invalid query: variable-length relationship variable 'r' is bound again by a later MATCH"}},
          {"MATCH ()-[r:E*1..2]->() WITH r MATCH ()-[r*1..2]->() RETURN count(*)", {"[3]"}},
      });
}

TEST(ReusedNames, WithAliasThatReusesAGraphVariablesName) {
  expect_cases_on_both_routes(
      "CREATE ({x: 1}), ({x: 5}), ({x: 5})",
      {
          {"MATCH (n) WITH n.x AS n WHERE n > 1 CREATE (:Z {v: n}) RETURN n", {"[5]", "[5]"},
           "MATCH (z:Z) RETURN z.v", {"[5]", "[5]"}},
          {"MATCH (n) WITH n.x AS n WHERE n > 1 RETURN n", {"[5]", "[5]"}},
          {"MATCH (n) WITH n.x + 1 AS n WHERE n > 2 CREATE (:Z) RETURN n", {"[6]", "[6]"}},
          {"MATCH (n) WITH DISTINCT n.x AS n WHERE n > 1 CREATE (:Z) RETURN n", {"[5]"}},
          {"MATCH (n) WITH n.x AS n ORDER BY n LIMIT 2 WHERE n > 1 CREATE (:Z) RETURN n", {"[5]"}},
          {"MATCH (n) WITH n AS m, n.x AS n WHERE n > 1 AND m.x = 5 SET m.y = 1 RETURN n, m.y", {"[5,1]", "[5,1]"}},
          {"MATCH (n) WITH [n.x] AS n WHERE n[0] < 5 MERGE (:Z) RETURN n", {"[[1]]"}},
      });
  expect_cases_on_both_routes(kTwoChains, {
                                           {"MATCH (a)-[r]->(b) WITH b.k AS r WHERE r > 2 CREATE (:Z) RETURN r",
                                            {"[3]", "[5]"}},
                                           {"MATCH (a)-[r]->(b) WITH type(r) AS r WHERE r = 'F' RETURN r", {"[\"F\"]"}},
                                       });
}

// A WHERE after WITH that reads nothing but projected aliases is applied to
// the projected rows; one that reads the graph, to the rows before.
TEST(ReusedNames, WhereOverProjectedAliasesFiltersTheProjectedRows) {
  SwitchedDb db(kReadFastPathSwitch, "0", "CREATE ({x: 1}), ({x: 5})");
  const std::string aliases = explained_sql(db.db(), "MATCH (n) WITH n.x AS n WHERE n > 1 CREATE (:Z) RETURN n");
  EXPECT_NE(aliases.find("filtered AS ("), std::string::npos) << aliases;
  const std::string graph = explained_sql(db.db(), "MATCH (n) WITH n, n.x AS v WHERE n.x > 1 CREATE (:Z) RETURN v");
  EXPECT_EQ(graph.find("filtered AS ("), std::string::npos) << graph;
}

}  // namespace
}  // namespace zarn_test
