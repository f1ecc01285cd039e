// Reads whose rows the staged script decides: relationships kept distinct
// across the parts of one MATCH, nodes unwound from a collected list that a
// later pattern names. Each case runs on both read routes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bulk_write_switch.h"
#include "memory_db_test.h"
#include "route_twins.h"

namespace staged_read_rows_test {

using Rows = std::vector<std::string>;

struct RowsCase {
  const char* graph;
  const char* query;
  Rows rows;  // sorted JSON rows, or {"error: ..."}
};

void expect_rows_on_both_routes(const std::vector<RowsCase>& cases) {
  for (const RowsCase& c : cases) {
    for (const char* fast : {"1", "0"}) {
      const zarn_test::SwitchScope route_switch(fast, zarn_test::kReadFastPathSwitch);
      zarn_db* db = nullptr;
      char* err = nullptr;
      ASSERT_EQ(zarn_open(":memory:", &db, &err), ZARN_OK) << zarn_test::take(err);
      EXPECT_EQ(zarn_test::run_text(db, c.graph), "ok") << c.graph;
      EXPECT_EQ(zarn_test::sorted_rows(db, c.query), c.rows) << c.query << " fast path " << fast;
      zarn_close(db);
    }
  }
}

constexpr const char* kOneEdge = "CREATE (n0:A {name: 'n0'}), (n1:A:B:C {name: 'n1'}), (n1)-[:R]->(n0)";

// A relationship one part of the pattern takes is not taken again by
// another part, of fixed or variable length.
TEST(StagedReadRows, RelationshipsDistinctAcrossPatternParts) {
  expect_rows_on_both_routes({
      {kOneEdge, "MATCH (a0:A)<-[:R]-(), p = ()<-[r1*0..1]-(a2:B) RETURN a0.name", {R"(["n0"])"}},
      {kOneEdge, "MATCH (x)-[:R]->(y), (u)-[*0..1]-(v) RETURN count(*)", {"[2]"}},
      {kOneEdge, "MATCH (a)-[r]->(b), (c)-[s]->(d) RETURN count(*)", {"[0]"}},
      {kOneEdge, "MATCH (a)-[*1]->(b), (c)-[*1]-(d) RETURN count(*)", {"[0]"}},
      {"CREATE (n0:A:B {i: 2}), (n1:A:B {i: -1}), (n0)-[:R]->(n0), (n1)-[:S]->(n0)",
       "MATCH p = (a0 {i: -1})-[:S]-(a1:B)<-[:S|R]-(a2:A), ()-[*1..3]->(a4:A) RETURN 1",
       {}},
      // Relationships of different MATCH clauses may be the same one.
      {kOneEdge, "MATCH (a)-[r]->(b) MATCH (c)-[*1]-(d) RETURN count(*)", {"[2]"}},
  });
}

constexpr const char* kChain =
    "CREATE (n0:A:C {name: 'n0'}), (n1:B {name: 'n1'}), (n2:A:B {name: 'n2'}), "
    "(n2)-[:S]->(n0), (n2)-[:R]->(n1), (n1)-[:T]->(n0)";

// A node unwound from a collected list is that node in the patterns after
// it: a MATCH and an OPTIONAL MATCH start from it, a pattern test and a
// pattern comprehension are correlated with it. An UNWIND after an OPTIONAL
// MATCH reads what the OPTIONAL MATCH bound.
TEST(StagedReadRows, NodesUnwoundFromCollectedLists) {
  expect_rows_on_both_routes({
      {kChain, "MATCH (a:B) WITH collect(a) AS l UNWIND l AS a1 MATCH (a1)-->(x) RETURN a1.name, x.name",
       {R"(["n1","n0"])", R"(["n2","n0"])", R"(["n2","n1"])"}},
      {kChain, "MATCH (a:B) WITH collect(a) AS l UNWIND l AS a1 MATCH (a1:A)-[:R]->(x) RETURN a1.name, x.name",
       {R"(["n2","n1"])"}},
      {kChain, "MATCH (a:B) WITH collect(a) AS l UNWIND l AS a1 WITH a1 MATCH (a1)-[:T]->(x) RETURN a1.name, x.name",
       {R"(["n1","n0"])"}},
      {kChain, "MATCH (a:B) WITH collect(a) AS l UNWIND l AS a1 OPTIONAL MATCH (a1)-[:T]->(x) RETURN a1.name, x.name",
       {R"(["n1","n0"])", R"(["n2",null])"}},
      {kChain, "MATCH (a) OPTIONAL MATCH (a)-[:R]->(b) UNWIND [b] AS n RETURN a.name, n.name",
       {R"(["n0",null])", R"(["n1",null])", R"(["n2","n1"])"}},
      {kChain, "MATCH (a) WITH collect(a) AS l UNWIND l AS a WITH a WHERE (a)-->() RETURN a.name",
       {R"(["n1"])", R"(["n2"])"}},
      {kChain, "MATCH (a) WITH collect(a) AS l UNWIND l AS a WITH a WHERE NOT (a)-[:T]->(:A) RETURN a.name",
       {R"(["n0"])", R"(["n2"])"}},
      {kChain, "MATCH (a) WITH collect(a) AS l UNWIND l AS a RETURN a.name, size([(a)-->() | 1])",
       {R"(["n0",0])", R"(["n1",1])", R"(["n2",2])"}},
      // A label test on such a node in a later MATCH's WHERE filters the
      // rows, as it would on the node carried by WITH.
      {kChain,
       "MATCH (a0)--(a1:B) WITH a0, collect(a1) AS l UNWIND l AS a1 MATCH (a0)-->(y) WHERE NOT a1:A "
       "RETURN a1.name",
       {R"(["n1"])", R"(["n1"])"}},
  });
}

}  // namespace staged_read_rows_test
