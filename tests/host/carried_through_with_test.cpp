// Paths, nodes and relationships carried through WITH, and pattern tests
// projected by WITH or RETURN, give the same rows on both read routes: the
// read fast path and the staged script.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bulk_write_switch.h"
#include "memory_db_test.h"
#include "route_twins.h"

namespace zarn_test {
namespace {

struct RowsCase {
  const char* statement;
  std::vector<std::string> expected;  // sorted JSON rows
};

// Each statement on both read routes against the graph `setup` makes.
void expect_on_both_routes(const char* setup, const std::vector<RowsCase>& cases) {
  zarn_db* db = nullptr;
  char* err = nullptr;
  ASSERT_EQ(zarn_open(":memory:", &db, &err), ZARN_OK) << take(err);
  ASSERT_EQ(run_text(db, setup), "ok");
  for (const RowsCase& c : cases) {
    for (const char* fast : {"1", "0"}) {
      const SwitchScope route_switch(fast, kReadFastPathSwitch);
      EXPECT_EQ(sorted_rows(db, c.statement), c.expected) << c.statement << " (ZARN_READ_FAST_PATH=" << fast << ")";
    }
  }
  zarn_close(db);
}

constexpr const char* kTwoNodes =
    "CREATE (n0:A:B {name: 'n4', b: false}), (n1:A {name: 'n9', b: true}), (n1)-[:R {w: 5}]->(n0)";

TEST(CarriedThroughWith, PathElementsKeepTheirProperties) {
  expect_on_both_routes(
      kTwoNodes,
      {
          {"MATCH p = (a {b: true})-->(:A) WITH p, (properties(a)).b AS x RETURN last(nodes(p)).name", {R"(["n4"])"}},
          {"MATCH p = (a {b: true})-->(:A) WITH p, a.b AS x "
           "RETURN head(nodes(p)).name, nodes(p)[1].b, relationships(p)[0].w, type(last(relationships(p)))",
           {R"(["n9",false,5,"R"])"}},
          {"MATCH p = (a {b: true})-->(:A) WITH *, p AS q RETURN last(nodes(q)).name, last(nodes(p)).name",
           {R"(["n4","n4"])"}},
          {"MATCH p = (a:A {b: true})-[*1..2]->(c) WITH c AS d, p RETURN head(nodes(p)).name, labels(last(nodes(p)))",
           {R"(["n9",["A","B"]])"}},
          {"MATCH p = (a {b: true})-->() WITH p, 1 AS k RETURN last(nodes(p))",
           {R"([{"elementId":"1","identity":1,"labels":["A","B"],"properties":{"b":false,"name":"n4"}}])"}},
      });
}

TEST(CarriedThroughWith, EntityFunctionsAndLabelTests) {
  expect_on_both_routes(
      kTwoNodes,
      {
          {"MATCH (x)-[r]->(y) WITH x, r, 1 AS k "
           "RETURN x:A, NOT x:B, x:A:B, id(x), id(r), type(r), properties(x), properties(r)",
           {R"([true,true,false,2,1,"R",{"b":true,"name":"n9"},{"w":5}])"}},
          {"MATCH (x)-[r]->(y) WITH x AS u, r AS s, 'name' AS key "
           "RETURN startNode(s).name, endNode(s).name, keys(s), u[key], labels(u)",
           {R"(["n9","n4",["w"],"n9",["A"]])"}},
          {"MATCH (x)-[r]->(y) WITH DISTINCT y, r WITH y, r WHERE y:B RETURN y.name, startNode(r).name",
           {R"(["n4","n9"])"}},
          {"OPTIONAL MATCH (x:Nobody) WITH x, 1 AS k RETURN x:A, id(x), properties(x)", {"[null,null,null]"}},
      });
}

// A pattern predicate or EXISTS {} projected by WITH or RETURN gets on the
// read fast path what the staged script gives; where a route refuses, its
// message names the expression's kind and never prints the syntax tree.
TEST(CarriedThroughWith, ProjectedPatternTestsAgreeAcrossRoutes) {
  zarn_db* db = nullptr;
  char* err = nullptr;
  ASSERT_EQ(zarn_open(":memory:", &db, &err), ZARN_OK) << take(err);
  ASSERT_EQ(run_text(db, kTwoNodes), "ok");
  for (const char* statement : {
           "MATCH (a) WITH a, (a)-->(:A) AS x RETURN a.name",
           "MATCH (a:A) WITH a, NOT (EXISTS { (a)<--(y) }) AS x RETURN a.name",
           "MATCH (a) WITH CASE WHEN (EXISTS { MATCH (a)-->(y:B) }) <> false THEN -1 ELSE 0 END AS x RETURN x",
           "MATCH (a) WITH a, [toString(EXISTS { MATCH (a)-[*1..2]->(y) WHERE y.b }), 'ab'] AS x RETURN a.name",
           "MATCH (a) RETURN a.name, EXISTS { MATCH (a)-->(y) WHERE y.b } AS e",
           "MATCH (a) RETURN a.name ORDER BY EXISTS { (a)-->() }",
       }) {
    std::vector<std::string> staged;
    {
      const SwitchScope route_switch("0", kReadFastPathSwitch);
      staged = sorted_rows(db, statement);
    }
    EXPECT_EQ(sorted_rows(db, statement), staged) << statement;
    for (const std::string& row : staged) {
      if (row.starts_with("error: ")) {
        EXPECT_EQ(row.find_first_of("{[\""), std::string::npos) << row;
      }
    }
  }
  zarn_close(db);
}

}  // namespace
}  // namespace zarn_test
