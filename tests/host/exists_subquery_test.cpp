// Full EXISTS { ... } subqueries end to end: the pattern-shaped body decided
// per outer row (also under OR and NOT); every other body (WITH, several
// MATCH clauses, OPTIONAL MATCH, a named path, UNWIND, a body nesting one
// of these) run over all outer rows at once, in reads and before writes, on
// every route; and the bodies
// that cannot be kept apart per outer row refused by name: paging in a WITH
// or in the final RETURN, aggregating in the final RETURN or in a WITH
// without grouping key, and other bodies under OR or deeper under NOT.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bulk_write_switch.h"
#include "memory_db_test.h"

namespace exists_subquery_test {

struct ExistsCase {
  const char* query;
  std::vector<std::string> cells;  // rows, or {"error: ..."}
};

class ExistsSubqueryTest : public zarn_test::MemoryDbTest {
 protected:
  void SetUp() override {
    MemoryDbTest::SetUp();
    ASSERT_EQ(run("CREATE (:P {x: 1})-[:R]->(:P {x: 2}), (:P {x: 3})-[:S]->(:Q)"), "ok");
  }
};

TEST_F(ExistsSubqueryTest, PatternBodiesAreDecidedPerRow) {
  const std::vector<ExistsCase> cases{
      {"MATCH (a:P) WHERE EXISTS { MATCH (a)-[:R]->(b) } RETURN a.x", {"int:1"}},
      {"MATCH (a:P) WHERE NOT EXISTS { MATCH (a)-[:R]->(b) } RETURN a.x ORDER BY a.x", {"int:2", "int:3"}},
      {"MATCH (a:P) WHERE EXISTS { MATCH (a)-->(b) RETURN b.x } RETURN a.x ORDER BY a.x", {"int:1", "int:3"}},
      {"MATCH (a:P) WHERE a.x = 2 OR EXISTS { MATCH (a)-[:S]->() } RETURN a.x ORDER BY a.x", {"int:2", "int:3"}},
      // Statements of one text each get tables of their own.
      {"MATCH (a) WHERE EXISTS { MATCH (a)-->() } RETURN a.x ORDER BY a.x", {"int:1", "int:3"}},
      {"MATCH (x:P) WHERE EXISTS { MATCH (x)-->() } RETURN x.x ORDER BY x.x", {"int:1", "int:3"}},
  };
  for (const ExistsCase& c : cases) EXPECT_EQ(cells(c.query), c.cells) << c.query;
}

TEST_F(ExistsSubqueryTest, BodiesThatMixOuterRowsAreRefused) {
  const std::string refused = "error: Invalid query: full existential ";
  const std::vector<ExistsCase> cases{
      {"MATCH (a) WHERE EXISTS { MATCH (a)-->(b) RETURN count(b) } RETURN a",
       {refused + "subquery final RETURN with aggregates is not supported yet"}},
      {"MATCH (a) WHERE EXISTS { MATCH (a)-->(b) RETURN b LIMIT 1 } RETURN a",
       {refused + "subquery RETURN with SKIP/LIMIT is not supported yet"}},
      {"MATCH (a) WHERE EXISTS { MATCH (a)-->(b) WITH b LIMIT 1 RETURN b } RETURN a",
       {refused + "subquery WITH with SKIP/LIMIT is not supported yet"}},
      {"MATCH (a) WHERE NOT EXISTS { MATCH (a)-->(b) WITH b SKIP 1 RETURN b } RETURN a",
       {refused + "subquery WITH with SKIP/LIMIT is not supported yet"}},
      {"MATCH (a) WHERE EXISTS { MATCH (a)-->(b) WITH count(b) AS c RETURN c } RETURN a",
       {refused + "subquery WITH with aggregates is not supported yet"}},
      {"MATCH (a) WHERE EXISTS { MATCH (a)-->(b) WITH count(b) AS c WHERE c = 0 RETURN c } RETURN a",
       {refused + "subquery WITH with aggregates is not supported yet"}},
      {"MATCH (a) WHERE EXISTS { MATCH (a)-->(b) WITH b RETURN b, count(*) } RETURN a",
       {refused + "subquery final RETURN with aggregates is not supported yet"}},
      {"MATCH (a) WHERE NOT EXISTS { MATCH (a)-->(b) WITH b RETURN b SKIP 1 } RETURN a",
       {refused + "subquery RETURN with SKIP/LIMIT is not supported yet"}},
      {"MATCH (a) WHERE NOT EXISTS { MATCH (a)-->(b) WITH b RETURN b } OR a.x = 1 RETURN a",
       {refused + "subqueries under OR are not supported yet"}},
      {"MATCH (a) WHERE a.x = 1 OR EXISTS { MATCH (a)-->(b) WITH b RETURN b } RETURN a",
       {refused + "subqueries under OR are not supported yet"}},
      {"MATCH (a) WHERE NOT (a.x = 1 AND EXISTS { MATCH (a)-->(b) WITH b RETURN b }) RETURN a",
       {refused + "subqueries are only supported as top-level WHERE conjuncts or direct NOT EXISTS conjuncts"}},
  };
  for (const ExistsCase& c : cases) EXPECT_EQ(cells(c.query), c.cells) << c.query;
}

// a1 -> b1 <- c1, a2 -> b2, a2 -> b3, a3 alone.
class ExistsSubqueryBodiesTest : public zarn_test::MemoryDbTest {
 protected:
  static constexpr const char* kGraph =
      "CREATE (a1:A {name: 'a1'})-[:R]->(b1:B {name: 'b1'}), (a2:A {name: 'a2'})-[:R]->(:B {name: 'b2'}), "
      "(a2)-[:R]->(:B {name: 'b3'}), (:A {name: 'a3'}), (:C {name: 'c1'})-[:R]->(b1)";

  void SetUp() override {
    MemoryDbTest::SetUp();
    ASSERT_EQ(run(kGraph), "ok");
  }
};

// A body and a formulation of the same test by a pattern predicate or a
// pattern count, which must keep the same rows.
struct EquivalentCase {
  const char* query;
  const char* equivalent;  // nullptr when there is none
  std::vector<std::string> cells;
};

TEST_F(ExistsSubqueryBodiesTest, EveryBodyKeepsTheRowsOfItsEquivalent) {
  const std::vector<EquivalentCase> cases{
      {"MATCH (a:A) WHERE EXISTS { MATCH (a)-->(b) WITH b WHERE b.name = 'b1' RETURN b } RETURN a.name",
       "MATCH (a:A) WHERE EXISTS { (a)-->(b) WHERE b.name = 'b1' } RETURN a.name", {"text:a1"}},
      {"MATCH (a:A) WHERE EXISTS { MATCH (a)-->(b) WITH DISTINCT b WHERE b.name = 'b1' RETURN b } RETURN a.name",
       "MATCH (a:A) WHERE EXISTS { (a)-->(b) WHERE b.name = 'b1' } RETURN a.name", {"text:a1"}},
      {"MATCH (a:A) WHERE EXISTS { MATCH (a)-->(b) WITH b ORDER BY b.name WHERE b.name = 'b1' RETURN b } "
       "RETURN a.name",
       "MATCH (a:A) WHERE EXISTS { (a)-->(b) WHERE b.name = 'b1' } RETURN a.name", {"text:a1"}},
      {"MATCH (a:A) WHERE NOT EXISTS { MATCH (a)-->(b) WITH b WHERE b.name = 'b1' RETURN b } RETURN a.name "
       "ORDER BY a.name",
       "MATCH (a:A) WHERE NOT EXISTS { (a)-->(b) WHERE b.name = 'b1' } RETURN a.name ORDER BY a.name",
       {"text:a2", "text:a3"}},
      // Relationships of different MATCH clauses may be the same one.
      {"MATCH (a:A) WHERE EXISTS { MATCH (a)-->(b) MATCH (b)<--(c) RETURN c } RETURN a.name ORDER BY a.name",
       "MATCH (a:A) WHERE (a)-->() RETURN a.name ORDER BY a.name", {"text:a1", "text:a2"}},
      {"MATCH (a:A) WHERE EXISTS { MATCH (a)-->(b) MATCH (b)<--(c) WHERE c <> a RETURN c } RETURN a.name",
       "MATCH (a:A) WHERE EXISTS { (a)-->(b)<--(c) WHERE c <> a } RETURN a.name", {"text:a1"}},
      {"MATCH (a:A) WHERE EXISTS { MATCH (a)-->(b), (c:C) WHERE (c)-->(b) RETURN c } RETURN a.name",
       "MATCH (a:A) WHERE (a)-->()<--(:C) RETURN a.name", {"text:a1"}},
      {"MATCH (a:A) WHERE EXISTS { MATCH (a)-->(b), (c:C {name: 'none'}) RETURN c } RETURN a.name", nullptr, {}},
      // An OPTIONAL MATCH keeps every row it is given.
      {"MATCH (a:A) WHERE EXISTS { MATCH (a)-->(b) OPTIONAL MATCH (b)<--(c:C) RETURN c } RETURN a.name "
       "ORDER BY a.name",
       "MATCH (a:A) WHERE (a)-->() RETURN a.name ORDER BY a.name", {"text:a1", "text:a2"}},
      {"MATCH (a:A) WHERE EXISTS { MATCH (a)-->(b) OPTIONAL MATCH (b)<--(c:C) WITH c WHERE c IS NULL RETURN c } "
       "RETURN a.name",
       "MATCH (a:A) WHERE EXISTS { (a)-->(b) WHERE NOT (b)<--(:C) } RETURN a.name", {"text:a2"}},
      {"MATCH (a:A) WHERE EXISTS { MATCH p = (a)-->(b) WITH p, b WHERE b.name = 'b3' RETURN p } RETURN a.name",
       "MATCH (a:A) WHERE EXISTS { (a)-->(b) WHERE b.name = 'b3' } RETURN a.name", {"text:a2"}},
      {"MATCH (a:A) WHERE EXISTS { UNWIND ['b3', 'b9'] AS n MATCH (a)-->(b {name: n}) RETURN b } RETURN a.name",
       "MATCH (a:A) WHERE EXISTS { (a)-->(b) WHERE b.name = 'b3' OR b.name = 'b9' } RETURN a.name", {"text:a2"}},
      {"MATCH (a:A) WHERE EXISTS { MATCH p = (a)-->(b) WHERE length(p) = 1 RETURN p } RETURN a.name "
       "ORDER BY a.name",
       "MATCH (a:A) WHERE (a)-->() RETURN a.name ORDER BY a.name", {"text:a1", "text:a2"}},
      // The block's anonymous elements are not the body's anonymous elements.
      {"MATCH (a:A)-->(b) WHERE EXISTS { MATCH (b)<--(c) WITH c WHERE c.name = 'c1' RETURN c } RETURN a.name",
       "MATCH (a:A)-->(b) WHERE (b)<--(:C {name: 'c1'}) RETURN a.name", {"text:a1"}},
      {"MATCH (:C)-->(b) WHERE EXISTS { MATCH (b)<--(:A) WITH b RETURN b } RETURN b.name",
       "MATCH (:C)-->(b) WHERE (b)<--(:A) RETURN b.name", {"text:b1"}},
      // A WITH with a grouping key groups per outer row.
      {"MATCH (a:A) WHERE EXISTS { MATCH (a)-->(b) WITH a, count(b) AS k WHERE k > 1 RETURN a } RETURN a.name",
       "MATCH (a:A)-->(b) WITH a, count(b) AS k WHERE k > 1 RETURN a.name", {"text:a2"}},
      // Outer values, two tests in one WHERE, a test nested in a test.
      {"UNWIND ['b1', 'b2'] AS n MATCH (a:A) WHERE EXISTS { MATCH (a)-->(b) WITH b WHERE b.name = n RETURN b } "
       "RETURN n, a.name ORDER BY n",
       "UNWIND ['b1', 'b2'] AS n MATCH (a:A)-->(b) WHERE b.name = n RETURN n, a.name ORDER BY n",
       {"text:b1", "text:a1", "text:b2", "text:a2"}},
      {"MATCH (a:A) WHERE EXISTS { MATCH (a)-->(b) WITH b RETURN b } AND NOT EXISTS { MATCH (a)-->(b) "
       "WITH b WHERE b.name = 'b2' RETURN b } AND a.name <> 'a3' RETURN a.name",
       "MATCH (a:A) WHERE (a)-->() AND NOT EXISTS { (a)-->(b) WHERE b.name = 'b2' } RETURN a.name", {"text:a1"}},
      {"MATCH (a:A) WHERE EXISTS { MATCH (a)-->(b) WITH b MATCH (b)<--(c) WHERE EXISTS { MATCH (b)<--(c) "
       "WITH c WHERE c.name = 'c1' RETURN c } RETURN b } RETURN a.name",
       "MATCH (a:A) WHERE (a)-->()<--(:C {name: 'c1'}) RETURN a.name", {"text:a1"}},
  };
  for (const char* read_switch : {"1", "0"}) {
    const zarn_test::SwitchScope route(read_switch, zarn_test::kReadFastPathSwitch);
    for (const EquivalentCase& c : cases) {
      EXPECT_EQ(cells(c.query), c.cells) << c.query << " with read fast path " << read_switch;
      if (c.equivalent != nullptr) {
        EXPECT_EQ(cells(c.equivalent), c.cells) << c.equivalent << " with read fast path " << read_switch;
      }
    }
  }
}

// A body of any shape nested in the WHERE of a body of one MATCH, or of a
// pattern form, runs as a subquery of its own at any depth: the body
// around it runs as one too. A body that starts with OPTIONAL MATCH keeps
// every outer row through the block the MATCH or UNWIND after it opens.
TEST_F(ExistsSubqueryBodiesTest, NestedAndOptionalBodiesRunAsSubqueries) {
  const std::vector<EquivalentCase> cases{
      {"MATCH (a:A) WHERE EXISTS { MATCH (a)-->(b) WHERE EXISTS { MATCH (b)<--(c) WITH c WHERE c.name = 'c1' "
       "RETURN c } RETURN b } RETURN a.name",
       "MATCH (a:A) WHERE (a)-->()<--(:C {name: 'c1'}) RETURN a.name", {"text:a1"}},
      {"MATCH (a:A) WHERE EXISTS { MATCH (a)-->(b) WHERE NOT EXISTS { MATCH (b)<--(c) WITH c WHERE c.name = 'c1' "
       "RETURN c } } RETURN a.name",
       "MATCH (a:A) WHERE EXISTS { (a)-->(b) WHERE NOT (b)<--(:C {name: 'c1'}) } RETURN a.name", {"text:a2"}},
      {"MATCH (a:A) WHERE EXISTS { (a)-->(b) WHERE EXISTS { MATCH (b)<--(c) WITH c WHERE c.name = 'c1' RETURN c } } "
       "RETURN a.name",
       "MATCH (a:A) WHERE (a)-->()<--(:C {name: 'c1'}) RETURN a.name", {"text:a1"}},
      {"MATCH (a:A) WHERE EXISTS { MATCH (a)-->(b) WHERE EXISTS { MATCH (b)<--(c) WHERE EXISTS { MATCH (c)-->(d) "
       "WITH d WHERE d.name = 'b3' RETURN d } RETURN c } RETURN b } RETURN a.name",
       "MATCH (a:A)-->(b) MATCH (b)<--(c) MATCH (c)-->({name: 'b3'}) RETURN DISTINCT a.name", {"text:a2"}},
      {"MATCH (a:A) WHERE EXISTS { OPTIONAL MATCH (a)-->(b) MATCH (x:C) RETURN x } RETURN a.name ORDER BY a.name",
       "MATCH (a:A) RETURN a.name ORDER BY a.name", {"text:a1", "text:a2", "text:a3"}},
      {"MATCH (a:A) WHERE EXISTS { OPTIONAL MATCH (a)-->(b) MATCH (c:C)-->(b) RETURN c } RETURN a.name",
       "MATCH (a:A) WHERE (a)-->()<--(:C) RETURN a.name", {"text:a1"}},
      {"MATCH (a:A) WHERE NOT EXISTS { OPTIONAL MATCH (a)-->(b) MATCH (c:C)-->(b) RETURN c } RETURN a.name "
       "ORDER BY a.name",
       "MATCH (a:A) WHERE NOT (a)-->()<--(:C) RETURN a.name ORDER BY a.name", {"text:a2", "text:a3"}},
      {"MATCH (a:A) WHERE EXISTS { OPTIONAL MATCH (a)-->(b) UNWIND [b] AS x WITH x WHERE x IS NULL RETURN x } "
       "RETURN a.name",
       "MATCH (a:A) WHERE NOT (a)-->() RETURN a.name", {"text:a3"}},
      {"MATCH (a:A) WHERE EXISTS { OPTIONAL MATCH (a)-->(b {name: 'b3'}) UNWIND [1, 2] AS k WITH b, k "
       "WHERE b IS NOT NULL AND k = 2 RETURN b } RETURN a.name",
       "MATCH (a:A) WHERE (a)-->({name: 'b3'}) RETURN a.name", {"text:a2"}},
  };
  for (const char* read_switch : {"1", "0"}) {
    const zarn_test::SwitchScope route(read_switch, zarn_test::kReadFastPathSwitch);
    for (const EquivalentCase& c : cases) {
      EXPECT_EQ(cells(c.query), c.cells) << c.query << " with read fast path " << read_switch;
      EXPECT_EQ(cells(c.equivalent), c.cells) << c.equivalent << " with read fast path " << read_switch;
    }
  }
  // Before a write, on either write route.
  for (const char* write_switch : {"1", "0"}) {
    const zarn_test::SwitchScope route(write_switch);
    TearDown();
    SetUp();
    ASSERT_EQ(run("MATCH (a:A) WHERE EXISTS { MATCH (a)-->(b) WHERE EXISTS { MATCH (b)<--(c) WITH c "
                  "WHERE c.name = 'c1' RETURN c } RETURN b } SET a.x = 1"),
              "ok");
    ASSERT_EQ(run("MATCH (a:A) WHERE EXISTS { OPTIONAL MATCH (a)-->(b) MATCH (c:C)-->(b) RETURN c } SET a.y = 1"),
              "ok");
    EXPECT_EQ(cells("MATCH (a:A) RETURN a.name, a.x, a.y ORDER BY a.name"),
              (std::vector<std::string>{"text:a1", "int:1", "int:1", "text:a2", "null", "null", "text:a3", "null",
                                        "null"}))
        << "small-write fast path " << write_switch;
  }
}

// A body of several clauses outside a block's WHERE is refused by name: in
// the WHERE after a WITH by the staged projection (the read fast path folds
// a WITH that passes its rows on into the MATCH, where the test runs), and
// as a projected value on every route, pattern forms alike.
TEST_F(ExistsSubqueryBodiesTest, BodiesOutsideABlockWhereAreRefusedByName) {
  struct RouteCase {
    const char* query;
    std::vector<std::string> fast;
    std::vector<std::string> staged;
  };
  const std::string with_where =
      "error: Invalid query: unsupported Stage5 shape: full existential subqueries in RETURN/WITH WHERE are not "
      "supported yet";
  const std::string projected = "error: Invalid query: Unsupported expression in RETURN/WITH projection: ";
  const std::vector<RouteCase> cases{
      {"MATCH (a:A) WITH a WHERE EXISTS { MATCH (a)-->(b) WITH b WHERE b.name = 'b1' RETURN b } RETURN a.name",
       {"text:a1"}, {with_where}},
      {"MATCH (a:A) WITH a WHERE EXISTS { MATCH (a)-->(b) WITH b WHERE b.name = 'b1' RETURN b } SET a.x = 1 "
       "RETURN a.name",
       {with_where}, {with_where}},
      {"MATCH (a:A) RETURN a.name, EXISTS { MATCH (a)-->(b) MATCH (b)<--(c) RETURN c } AS e",
       {projected + "ExistentialSubqueryE"}, {projected + "ExistentialSubqueryE"}},
      {"MATCH (a:A) WITH a, EXISTS { MATCH (a)-->(b) WITH b WHERE b.name = 'b1' RETURN b } AS e RETURN a.name, e",
       {projected + "ExistentialSubqueryE"}, {projected + "ExistentialSubqueryE"}},
      {"MATCH (a:A) RETURN a.name, EXISTS { (a)-->(b) } AS e",
       {projected + "ExistentialSubqueryE"}, {projected + "ExistentialSubqueryE"}},
      {"MATCH (a:A) RETURN a.name, (a)-->() AS e", {projected + "PatternPredicateE"},
       {projected + "PatternPredicateE"}},
  };
  for (const RouteCase& c : cases) {
    for (const char* read_switch : {"1", "0"}) {
      const zarn_test::SwitchScope route(read_switch, zarn_test::kReadFastPathSwitch);
      EXPECT_EQ(cells(c.query), *read_switch == '1' ? c.fast : c.staged)
          << c.query << " with read fast path " << read_switch;
    }
  }
  EXPECT_EQ(cells("MATCH (a:A) WHERE a.x = 1 RETURN a.name"), std::vector<std::string>{});
}

// The rows a subquery drops are gone before the block writes.
TEST_F(ExistsSubqueryBodiesTest, WritesSeeOnlyTheRowsTheTestKeeps) {
  const std::vector<EquivalentCase> cases{
      {"MATCH (a:A) WHERE EXISTS { MATCH (a)-->(b) WITH b WHERE b.name = 'b3' RETURN b } SET a.x = 1",
       "MATCH (a:A) WHERE EXISTS { (a)-->(b) WHERE b.name = 'b3' } SET a.x = 1", {"text:a2"}},
      {"MATCH (a:A)-->(b) WHERE EXISTS { MATCH (b)<--(c) WITH c WHERE c.name = 'c1' RETURN c } SET a.x = 1",
       "MATCH (a:A)-->(b) WHERE (b)<--(:C) SET a.x = 1", {"text:a1"}},
      {"MATCH (a:A) WHERE NOT EXISTS { MATCH (a)-->(b) MATCH (b)<--(c:C) RETURN c } SET a.x = 1",
       "MATCH (a:A) WHERE NOT (a)-->()<--(:C) SET a.x = 1", {"text:a2", "text:a3"}},
      {"MATCH (a:A) WHERE EXISTS { OPTIONAL MATCH (a)-->(b) WITH b WHERE b IS NULL RETURN b } "
       "CREATE (a)-[:S]->(:D) WITH a MATCH (a)-[:S]->(d) SET a.x = 1",
       "MATCH (a:A) WHERE NOT (a)-->() CREATE (a)-[:S]->(:D) WITH a MATCH (a)-[:S]->(d) SET a.x = 1", {"text:a3"}},
  };
  for (const char* write_switch : {"1", "0"}) {
    const zarn_test::SwitchScope route(write_switch);
    for (const EquivalentCase& c : cases) {
      for (const char* statement : {c.query, c.equivalent}) {
        TearDown();
        SetUp();
        ASSERT_EQ(run(statement), "ok") << statement << " with small-write fast path " << write_switch;
        EXPECT_EQ(cells("MATCH (a:A) WHERE a.x = 1 RETURN a.name ORDER BY a.name"), c.cells)
            << statement << " with small-write fast path " << write_switch;
      }
    }
  }
}

}  // namespace exists_subquery_test
