// WHERE conditions of read-write statements end to end: the block's WHERE,
// the WHERE after WITH (pattern predicates included) and the WHERE of an
// OPTIONAL MATCH keep exactly the rows Cypher's comparison and null rules
// keep. Every statement carries a write so the staged planner runs it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memory_db_test.h"

namespace stage5_where_test {

using Cells = std::vector<std::string>;

class Stage5Where : public zarn_test::MemoryDbTest {
 protected:
  // Runs `query` on a fresh database holding `graph`.
  Cells on_graph(const std::string& graph, const std::string& query) {
    TearDown();
    SetUp();
    EXPECT_EQ(run(graph.c_str()), "ok") << graph;
    return cells(query.c_str());
  }
};

// a -> b -> c; x is an integer on a and c, text on b; d stands alone
// without x.
constexpr const char* kChain =
    "CREATE (a:P {n: 'a', x: 1}), (b:P {n: 'b', x: 'abc'}), (c:P {n: 'c', x: 3}), (:P {n: 'd'}), "
    "(a)-[:K]->(b), (b)-[:K]->(c)";

TEST_F(Stage5Where, WhereAfterWithHoldsPatternPredicates) {
  const struct {
    const char* query;
    Cells rows;
  } cases[] = {
      // A pattern over an alias of a node reads that node.
      {"MATCH (n:P) WITH n AS m WHERE (m)-->() CREATE (:M) RETURN m.n AS v ORDER BY v", {"text:a", "text:b"}},
      {"MATCH (n:P) WITH n, n AS m WHERE (m)-->() CREATE (:M) RETURN n.n AS v ORDER BY v", {"text:a", "text:b"}},
      {"MATCH (n:P), (o:P {n: 'c'}) WITH n AS o, o AS n WHERE (o)-->(n) CREATE (:M) RETURN o.n AS v", {"text:b"}},
      {"MATCH (n:P) WITH n WHERE NOT (n)-->() CREATE (:M) RETURN n.n AS v ORDER BY v", {"text:c", "text:d"}},
      {"MATCH (n:P) WITH n.n AS s, n WHERE s STARTS WITH 'a' OR (n)-[:K]->({n: 'c'}) CREATE (:M) "
       "RETURN s ORDER BY s",
       {"text:a", "text:b"}},
      // Ordered comparisons follow Cypher: text is not greater than 0.
      {"MATCH (n:P) WITH n WHERE (n)--() AND n.x > 0 CREATE (:M) RETURN n.n AS v ORDER BY v", {"text:a", "text:c"}},
      // NOT of an IN over a missing value is NULL: d is dropped.
      {"MATCH (n:P) WITH n WHERE NOT (n)-[:NONE]-() AND NOT n.x IN [1, 'abc'] CREATE (:M) RETURN n.n AS v", {"text:c"}},
      // NOT of NULL is NULL: b ('abc' > 1) and d (no x) are dropped.
      {"MATCH (n:P) WITH n WHERE NOT ((n)-[:NONE]->() OR n.x > 1) CREATE (:M) RETURN n.n AS v", {"text:a"}},
      {"MATCH (n:P) WITH n, {a: n.x} AS m WHERE (n)--() AND m.a = 1 CREATE (:M) RETURN n.n AS v", {"text:a"}},
      {"MATCH (n:P) WITH n, {a: n.x} AS m WHERE m.a = 3 CREATE (:M) RETURN n.n AS v", {"text:c"}},
      {"MATCH (n:P) WITH n WHERE (n)--() AND (n:Nope) = false CREATE (:M) RETURN count(*) AS c", {"int:3"}},
      {"MATCH (n:P) WITH n WHERE EXISTS { MATCH (n)-->(q) WHERE q.n = 'c' RETURN q } CREATE (:M) RETURN n.n AS v",
       {"text:b"}},
      // After a write the WHERE reads the rows the write left.
      {"MATCH (n:P) CREATE (:M) WITH n, count(*) AS k WHERE (n)-->() RETURN n.n AS v, k ORDER BY v",
       {"text:a", "int:1", "text:b", "int:1"}},
      {"MATCH (n:P) CREATE (n)-[:NEW]->(:M) WITH n WHERE (n)-[:K]->() RETURN n.n AS v ORDER BY v",
       {"text:a", "text:b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(on_graph(kChain, c.query), c.rows) << c.query;
}

TEST_F(Stage5Where, SubqueryBeyondOnePatternIsRefused) {
  ASSERT_EQ(run(kChain), "ok");
  const Cells out = cells("MATCH (n:P) WITH n WHERE EXISTS { MATCH (n)-->(q) WITH q RETURN q } CREATE (:M) RETURN n");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_NE(out[0].find("unsupported Stage5 shape: full existential subqueries in RETURN/WITH WHERE are not supported "
                        "yet"),
            std::string::npos)
      << out[0];
  EXPECT_EQ(cells("MATCH (m:M) RETURN count(*) AS c"), Cells{"int:0"});
}

TEST_F(Stage5Where, BlockWhereComparesWithCypherRules) {
  const struct {
    const char* graph;
    const char* query;
    Cells rows;
  } cases[] = {
      {"CREATE (:A {v: 1}), (:A {v: 5}), (:B {v: 2})",
       "MATCH (a:A), (b:B) WHERE a.v < b.v SET a.v = b.v WITH count(*) AS c MATCH (a:A) RETURN a.v AS v ORDER BY v",
       {"int:2", "int:5"}},
      {"CREATE (:N {x: 1}), (:N {x: 3}), (:N)", "MATCH (n:N) WHERE NOT n.x IN [1, 2] CREATE (:M) RETURN n.x AS x",
       {"int:3"}},
      {"CREATE (:N {x: 1}), (:N)", "MATCH (n:N) WHERE n.x IN [] CREATE (:M) RETURN n.x AS x", {}},
      {"CREATE (:N {x: 5}), (:N {x: 6}), (:N)", "MATCH (n:N) WHERE n.x <> 5 CREATE (:M) RETURN n.x AS x", {"int:6"}},
      {"CREATE (:N {x: 'abc'}), (:N {x: 7}), (:N {x: true})", "MATCH (n:N) WHERE n.x > 5 CREATE (:M) RETURN n.x AS x",
       {"int:7"}},
      {"CREATE (:N {k: 'a', l: [1, -2, 3]}), (:N {k: 'b', l: [0, 1]}), (:N {k: 'c'})",
       "MATCH (n:N) WHERE size([x IN n.l WHERE abs(x) > 1]) = 2 CREATE (:M) RETURN n.k AS k", {"text:a"}},
      {"CREATE (:N {x: 5.5}), (:N {x: 4})", "MATCH (n:N) WHERE n.x % 2 = 1.5 CREATE (:M) RETURN n.x AS x",
       {"float:5.500000"}},
  };
  for (const auto& c : cases) EXPECT_EQ(on_graph(c.graph, c.query), c.rows) << c.query;
}

// The WHERE inside an EXISTS subquery adds and takes remainders as Cypher
// does: text + text concatenates, 5.5 % 2 is 1.5.
TEST_F(Stage5Where, ExistsSubqueryWhereArithmetic) {
  const char* graph = "CREATE (a:P {n: 'a'}), (b:P {n: 'b', y: 5.5}), (a)-[:K]->(b)";
  for (const char* test : {"q.n + 'x' = 'bx'", "q.y % 2 = 1.5", "q.n + 1 IS NULL OR q.y + 1 = 6.5"}) {
    const std::string exists = std::string("EXISTS { MATCH (n)-->(q) WHERE ") + test + " }";
    for (const std::string& query : {"MATCH (n:P) WHERE " + exists + " RETURN n.n AS v",
                                     "MATCH (n:P) WHERE " + exists + " CREATE (:M) RETURN n.n AS v",
                                     "MATCH (n:P) WITH n WHERE " + exists + " CREATE (:M) RETURN n.n AS v"}) {
      EXPECT_EQ(on_graph(graph, query), Cells{"text:a"}) << query;
    }
  }
}

// Equalities of node properties with fields of an UNWIND row join the row
// to its nodes; other comparisons with the row, and equalities between
// two nodes, are filters.
TEST_F(Stage5Where, RowFieldEqualities) {
  const char* graph =
      "CREATE (:N {id: 1, kind: 'x', a: 1, b: 2}), (:N {id: 2, kind: 'y', a: 2, b: 1}), (:N {id: 1, kind: 'y', a: 3, "
      "b: 3})";
  const struct {
    const char* query;
    Cells rows;
  } cases[] = {
      {"UNWIND [{id: 1, kind: 'x'}, {id: 1, kind: 'y'}, {id: 2, kind: 'x'}] AS row MATCH (n:N) "
       "WHERE n.id = row.id AND n.kind = row.kind CREATE (:M) RETURN n.a AS a ORDER BY a",
       {"int:1", "int:3"}},
      {"UNWIND [{id: 1, kind: 'x'}, {id: 2, kind: 'x'}] AS row MATCH (n:N) WHERE n.id = row.id OR n.kind = row.kind "
       "CREATE (:M) RETURN row.id AS r, n.a AS a ORDER BY r, a",
       {"int:1", "int:1", "int:1", "int:3", "int:2", "int:1", "int:2", "int:2"}},
      {"UNWIND [{id: 1}] AS row MATCH (n:N) WHERE NOT n.id = row.id CREATE (:M) RETURN n.a AS a", {"int:2"}},
      {"UNWIND [{id: '1'}] AS row MATCH (n:N) WHERE n.id = row.id CREATE (:M) RETURN n.a AS a", {}},
      {"MATCH (n:N), (m:N) WHERE n.a = m.b CREATE (:M) RETURN n.a AS a, m.b AS b ORDER BY a",
       {"int:1", "int:1", "int:2", "int:2", "int:3", "int:3"}},
  };
  for (const auto& c : cases) EXPECT_EQ(on_graph(graph, c.query), c.rows) << c.query;
}

// A label compared with a boolean tests the label the database knows, also
// when the comparison is written out.
TEST_F(Stage5Where, LabelComparedWithBoolean) {
  const char* graph = "CREATE (:P {n: 'p'}), (:Q {n: 'q'})";
  const struct {
    const char* where;
    Cells rows;
  } cases[] = {
      {"(m:Q) = true", {"text:q"}},     {"true = (m:Q)", {"text:q"}},
      {"(m:Q) <> false", {"text:q"}},   {"(m:Q) = false", {"text:p"}},
      {"(m:Nope) = false", {"text:p", "text:q"}}, {"(m:Nope) = true", {}},
  };
  for (const auto& c : cases) {
    const std::string query = std::string("MATCH (m) WHERE ") + c.where + " CREATE (:M) RETURN m.n AS v ORDER BY v";
    EXPECT_EQ(on_graph(graph, query), c.rows) << c.where;
  }
}

TEST_F(Stage5Where, OptionalWhereDecidesTheMatch) {
  const char* graph =
      "CREATE (a:P {n: 'a'}), (b:P {n: 'b'}), (c:Q {n: 'a_c', age: 20}), (d:Q {n: 'abd', age: 40, x: 'abc'}), "
      "(a)-[:K]->(c), (b)-[:K]->(d)";
  const struct {
    const char* where;
    Cells rows;  // n.n, m.n per P, by n.n
  } cases[] = {
      {"m.x IS NULL", {"text:a", "text:a_c", "text:b", "null"}},
      {"m.n STARTS WITH 'a_'", {"text:a", "text:a_c", "text:b", "null"}},
      {"m.x = null", {"text:a", "null", "text:b", "null"}},
      {"(m:Q) = true AND m.age > 30", {"text:a", "null", "text:b", "text:abd"}},
      {"(m:Q) <> false AND m.x > 0", {"text:a", "null", "text:b", "null"}},
      {"(m:Nope) = false AND (m)<--(:P {n: 'a'})", {"text:a", "text:a_c", "text:b", "null"}},
  };
  for (const auto& c : cases) {
    const std::string query = std::string("MATCH (n:P) OPTIONAL MATCH (n)-->(m) WHERE ") + c.where +
                              " CREATE (:M) RETURN n.n AS n, m.n AS m ORDER BY n";
    EXPECT_EQ(on_graph(graph, query), c.rows) << c.where;
  }
}

// A label the database never saw is NULL for a node an OPTIONAL MATCH
// left unbound.
TEST_F(Stage5Where, UnseenLabelOfUnboundNodeIsNull) {
  ASSERT_EQ(run("CREATE (:P)"), "ok");
  EXPECT_EQ(cells("MATCH (n:P) OPTIONAL MATCH (n)-->(m) CREATE (:M) "
                  "RETURN (m:Nope) IS NULL AS unbound, (n:Nope) AS bound"),
            (Cells{"bool:true", "bool:false"}));
}

}  // namespace stage5_where_test
