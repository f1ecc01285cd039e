// Nodes, relationships and paths held in lists are values like any other:
// what is read of them agrees on both read routes, and the WHERE of a
// block that writes may read the keys, properties and path elements of its
// variables before the writes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bulk_write_switch.h"
#include "memory_db_test.h"

namespace entity_values_test {

using Cells = std::vector<std::string>;
using zarn_test::run_text;

// The two :P nodes differ in v, so a test such as v > 3 picks just the one with x = 2. The :Q node
// has no properties, which gives it an empty key list.
constexpr const char* kGraph = "CREATE (:P {x: 1, v: 3})-[:R {w: 7}]->(:P {x: 2, v: 4}), (:Q)";

// Expected cells are flattened row after row with no row marks: two rows of three columns are six
// strings. In the write test, expected holds the cells of the query that reads the marks back, not
// of the statement itself.
struct ReadCase {
  const char* statement;
  Cells expected;
};

// The cases only read, so they can share one database without one changing the result of the next.
TEST(EntityValues, EntitiesInListsReadOnBothRoutes) {
  const ReadCase cases[] = {
      {"MATCH ()-[r]->() RETURN [startNode(r), endNode(r)][1].x", {"int:2"}},
      {"MATCH (a:P)-[r]->(b) RETURN [startNode(r)] = [a], head([endNode(r)]).x, [coalesce(a, b)][0].x",
       {"bool:true", "int:2", "int:1"}},
      {"MATCH p = ()-->() WITH collect(p) AS ps RETURN [n IN nodes(ps[0]) | n.x], relationships(ps[0])[0].w",
       {"json:[1,2]", "int:7"}},
      {"MATCH p = ()-->() WITH collect(p) AS ps UNWIND ps AS q RETURN nodes(q)[1].x", {"int:2"}},
      {"MATCH (a:P) RETURN a.x, any(y IN [a] WHERE y.v = 3), all(y IN [a] WHERE y.v > 3) ORDER BY a.x",
       {"int:1", "bool:true", "bool:false", "int:2", "bool:false", "bool:true"}},
      {"MATCH (a:P) WHERE keys(a) = ['v', 'x'] AND properties(a).v = 4 RETURN a.x", {"int:2"}},
      {"MATCH p = (a)-->(b) WHERE size(nodes(p)) = 2 AND nodes(p)[0].x = 1 RETURN b.x", {"int:2"}},
  };
  zarn_db* db = nullptr;
  char* err = nullptr;
  ASSERT_EQ(zarn_open(":memory:", &db, &err), ZARN_OK) << zarn_test::take(err);
  ASSERT_EQ(run_text(db, kGraph), "ok");
  for (const ReadCase& c : cases) {
    // EXPECT rather than ASSERT, so a failing case neither hides the later ones nor skips the
    // close.
    EXPECT_EQ(zarn_test::cells_on_both_read_routes(db, c.statement), c.expected) << c.statement;
  }
  zarn_close(db);
}

// A node or relationship is one value whatever form carries it (a bound
// variable, startNode(), a list element, a collected or unwound value), and
// never equals its id, a number or an entity of the other kind.
TEST(EntityValues, EntitiesCompareAsValuesInEveryForm) {
  // Node and relationship ids overlap in this chain: the id(r), id(b) case below yields 1 and 2
  // for both kinds. A comparison by bare id would therefore hold for a = r in both rows of the
  // chain, where the expected count is 0.
  constexpr const char* kChain = "CREATE (a:P {k: 1})-[:R {w: 2}]->(b:P {k: 2}), (b)-[:R {w: 3}]->(c:Q {k: 3})";
  // Counts follow from the two one-step paths: two nodes on each give 4 for n IN nodes(p), and one
  // relationship on each gives 2. In the collect case each start node enters the list once as a
  // and once as startNode(r), so both group to 2. The last case unwinds eight values, which are
  // only three distinct nodes.
  const ReadCase cases[] = {
      {"MATCH (a:P)-[r]->() RETURN a.k, a IN [a] AS i, a = [a][0], r IN [r] AS j, [r][0] = r ORDER BY a.k",
       {"int:1", "bool:true", "bool:true", "bool:true", "bool:true", "int:2", "bool:true", "bool:true", "bool:true",
        "bool:true"}},
      {"MATCH (a)-[r]->() RETURN a.k, startNode(r) IN [a] AS s, startNode(r) = a, endNode(r) IN [a] AS e, a = r "
       "ORDER BY a.k",
       {"int:1", "bool:true", "bool:true", "bool:false", "bool:false", "int:2", "bool:true", "bool:true",
        "bool:false", "bool:false"}},
      {"MATCH p = ()-->() RETURN count(*), p IN [p] AS i, [p][0] = p, nodes(p)[0] IN nodes(p) AS n, "
       "relationships(p)[0] IN relationships(p) AS r",
       {"int:2", "bool:true", "bool:true", "bool:true", "bool:true"}},
      {"MATCH p = ()-->() MATCH (n) WHERE n IN nodes(p) RETURN count(*)", {"int:4"}},
      {"MATCH p = ()-->() MATCH ()-[r]->() WHERE r IN relationships(p) RETURN count(*)", {"int:2"}},
      {"MATCH (a) WHERE a IN [1, 2, 3] OR 1 IN [a] OR a = 1 RETURN count(*)", {"int:0"}},
      {"MATCH (a)-[r]->() WHERE a = r RETURN count(*)", {"int:0"}},
      {"MATCH (a) WHERE EXISTS { MATCH (a)-[r]->() WHERE a = r } RETURN count(*)", {"int:0"}},
      {"MATCH (a), (b) WHERE a < b RETURN count(*)", {"int:0"}},
      {"MATCH (a)-[r]->(b) WHERE [a][0].k = 1 AND startNode(r) IN [a] AND startNode(r) = a AND a <> b "
       "RETURN count(*)",
       {"int:1"}},
      {"MATCH (a)-[r]-(b:P) RETURN {a: id(r)}.a AS v, [id(b)][0] AS w ORDER BY v, w",
       {"int:1", "int:1", "int:1", "int:2", "int:2", "int:2"}},
      {"MATCH (a)-[r]->(b) WITH collect(a) + collect(startNode(r)) AS l UNWIND l AS x RETURN x.k, count(*) "
       "ORDER BY x.k",
       {"int:1", "int:2", "int:2", "int:2"}},
      {"MATCH (a)-[r]->(b) UNWIND [a, b, startNode(r), endNode(r)] AS x RETURN count(DISTINCT x)", {"int:3"}},
  };
  zarn_db* db = nullptr;
  char* err = nullptr;
  ASSERT_EQ(zarn_open(":memory:", &db, &err), ZARN_OK) << zarn_test::take(err);
  ASSERT_EQ(run_text(db, kChain), "ok");
  for (const ReadCase& c : cases) {
    EXPECT_EQ(zarn_test::cells_on_both_read_routes(db, c.statement), c.expected) << c.statement;
  }
  zarn_close(db);
}

// The writes return no rows, so each case marks the nodes its WHERE keeps with y = 1 and a second
// query reads the marks back.
TEST(EntityValues, WriteBlockWhereReadsGraphValuesOfItsVariables) {
  // The ordering makes the cells comparable whatever order the nodes were written in. A :Q node
  // marked by mistake would show up as an extra cell, since it has no x.
  constexpr const char* kMarked = "MATCH (n) WHERE n.y = 1 RETURN n.x ORDER BY n.x";
  const ReadCase cases[] = {
      {"MATCH (n) WHERE keys(n) <> [] SET n.y = 1", {"int:1", "int:2"}},
      {"MATCH (n:P) WHERE properties(n).v = 4 SET n.y = 1", {"int:2"}},
      {"MATCH (n:P)-[r]->() WHERE keys(r) = ['w'] AND properties(r) = {w: 7} SET n.y = 1", {"int:1"}},
      {"MATCH p = (a)-->(b) WHERE nodes(p)[1].v = 4 SET b.y = 1", {"int:2"}},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.statement);
    // Both values of the small-write switch must mark the same nodes.
    for (const char* route : {"1", "0"}) {
      SCOPED_TRACE(route);
      // Built anew for every statement and route, because marks left by an earlier write would be
      // counted as this one's.
      zarn_test::SwitchedDb db(zarn_test::kSmallWriteSwitch, route, kGraph);
      EXPECT_EQ(db.run(c.statement), "ok");
      EXPECT_EQ(db.cells(kMarked), c.expected);
    }
  }
}

}  // namespace entity_values_test
