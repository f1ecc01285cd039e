// Paths, nodes and relationships carried through WITH, and pattern tests
// projected by WITH or RETURN, give the same rows on both read routes: the
// read fast path and the staged script.
#include <gtest/gtest.h>

#include <regex>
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

// A variable a WITH hands on beside a collected list keeps its value in the
// rows a MATCH from the unwound elements binds.
TEST(CarriedThroughWith, VariablesBesideAnUnwoundListKeepTheirValues) {
  expect_on_both_routes(
      "CREATE (a1:A {f: 1}), (a2:A {f: 2}), (b1:B {f: 3}), (b2:B {f: 4}), (a1)-[:R {w: 1}]->(b1), "
      "(a1)-[:S]->(a1), (a2)-[:R {w: 2}]->(b2), (b1)-[:S]->(b2)",
      {
          {"MATCH (a)-[r1]->(b) WITH r1, collect(b) AS qlist UNWIND qlist AS q MATCH (q)-[*1..2]->(c) "
           "RETURN type(r1), r1.w, c.f",
           {R"(["R",1,4])", R"(["S",null,1])", R"(["S",null,3])", R"(["S",null,3])", R"(["S",null,4])"}},
          {"MATCH (a)-[r1]->(b) WITH a, collect(b) AS qlist UNWIND qlist AS q MATCH (q)-->(c) RETURN a.f, c.f",
           {"[1,1]", "[1,3]", "[1,4]"}},
      });
}

// A pattern test after `WITH u AS v`, u a node unwound from a list, tests
// that node, not any node.
TEST(CarriedThroughWith, PatternTestOfARenamedUnwoundNode) {
  expect_on_both_routes(
      kTwoNodes,
      {
          {"MATCH (a) WITH collect(a) AS l UNWIND l AS u WITH u AS v WHERE (v)<--(:A) RETURN v.name", {R"(["n4"])"}},
          {"MATCH (a) WITH collect(a) AS l UNWIND l AS u WITH u AS v WHERE NOT (v)<-[:R]-() RETURN v.name",
           {R"(["n9"])"}},
      });
}

// A pattern test in a MATCH's or OPTIONAL MATCH's WHERE naming a node
// unwound from a list before that clause tests that node; one an UNWIND
// after the MATCH binds is the pattern's own.
TEST(CarriedThroughWith, PatternTestInAWhereOfAnUnwoundNode) {
  expect_on_both_routes(
      kTwoNodes,
      {
          {"MATCH (a) WITH collect(a) AS l UNWIND l AS u MATCH (x) WHERE (u)-->(:B) RETURN u.name, x.name",
           {R"(["n9","n4"])", R"(["n9","n9"])"}},
          {"MATCH (a) WITH collect(a) AS l UNWIND l AS u MATCH (x) WHERE EXISTS { (u)-->(y:B) } "
           "RETURN u.name, x.name",
           {R"(["n9","n4"])", R"(["n9","n9"])"}},
          {"MATCH (a) WITH collect(a) AS l UNWIND l AS u MATCH (x) WHERE NOT (u)<-[:R]-(x) RETURN u.name, x.name",
           {R"(["n4","n4"])", R"(["n9","n4"])", R"(["n9","n9"])"}},
          {"MATCH (a) WITH collect(a) AS l UNWIND l AS u OPTIONAL MATCH (x)-->(y) WHERE (u)<--(:A) "
           "RETURN u.name, x.name",
           {R"(["n4","n9"])", R"(["n9",null])"}},
          {"MATCH (x:B) WHERE (x)<--(m) UNWIND [7] AS m RETURN x.name, m", {R"(["n4",7])"}},
      });
  expect_on_both_routes(
      "CREATE (n0:A:B {name: 'n4'}), (n1:A:B {name: 'n11'}), (n1)-[:S]->(n0)",
      {
          {"MATCH (:B)-[*0..1]->(a1:A) WITH collect(a1) AS qlist UNWIND qlist AS a1 OPTIONAL MATCH (a2)--(a3) "
           "WHERE (a1)<-[:S]-(:A) RETURN a1.name, a2.name",
           {R"(["n11",null])", R"(["n4","n11"])", R"(["n4","n11"])", R"(["n4","n4"])", R"(["n4","n4"])"}},
      });
}

// A node or relationship unwound from a list and handed on by WITH stays
// bound through an OPTIONAL MATCH that names it, matched or not.
TEST(CarriedThroughWith, UnwoundEntityStaysBoundThroughOptionalMatch) {
  expect_on_both_routes(
      kTwoNodes,
      {
          {"MATCH (a) WITH collect(a) AS l UNWIND l AS u WITH u OPTIONAL MATCH (u)-->(x) RETURN u.name, x.name",
           {R"(["n4",null])", R"(["n9","n4"])"}},
          {"MATCH ()-[r]->() WITH collect(r) AS l UNWIND l AS q WITH q OPTIONAL MATCH (x)-[q]->(:C) "
           "RETURN type(q), x.name",
           {R"(["R",null])"}},
      });
}

// SKIP and LIMIT of a WITH page its rows before a RETURN DISTINCT drops the
// repeated ones.
TEST(CarriedThroughWith, PagingBeforeReturnDistinct) {
  expect_on_both_routes(
      kTwoNodes,
      {
          {"MATCH (a), (b) WITH a, b ORDER BY a.name, b.name SKIP 1 RETURN DISTINCT b.name",
           {R"(["n4"])", R"(["n9"])"}},
          {"MATCH (a), (b) WITH a, b ORDER BY a.name, b.name LIMIT 2 RETURN DISTINCT a.name", {R"(["n4"])"}},
      });
}

// A path handed on by WITH and a path the next MATCH names are two paths.
TEST(CarriedThroughWith, CarriedPathBesideANewPath) {
  expect_on_both_routes(
      kTwoNodes,
      {
          {"MATCH p = (a:A {b: true})-->() WITH * MATCH q = (x)<--(y) "
           "RETURN [n IN nodes(q) | n.name], [n IN nodes(p) | n.name]",
           {R"([["n4","n9"],["n9","n4"]])"}},
      });
}

// A path handed on by WITH is read from the rows' own value after the next
// MATCH renumbers them: unwound, filtered, measured, beside a new path, after
// a grouping WITH and with no MATCH at all.
TEST(CarriedThroughWith, CarriedPathReadAfterAnotherMatch) {
  const std::string rel3 = R"({"elementId":"3","end":4,"identity":3,"properties":{},"start":5,"type":"S"})";
  expect_on_both_routes(
      "CREATE (n0:B:C {name: 'n3'}), (n1:A {name: 'n4'}), (n2:B:C {name: 'n6'}), (n3:C {name: 'n8'}), "
      "(n4 {name: 'n11'}), (n2)-[:S]->(n2), (n2)-[:S]->(n1), (n4)-[:S]->(n3), (n0)-[:R]->(n3)",
      {
          {"MATCH p3 = (a0)<-[r1:S]-(a2), (a4:B)-[r5]->(a4) WHERE NOT a0:A WITH * MATCH (:B)-[:R]->(a0) "
           "UNWIND relationships(p3) AS x RETURN a0.name",
           {R"(["n8"])"}},
          {"MATCH p3 = (a0)<-[r1:S]-(a2), (a4:B)-[r5]->(a4) WHERE NOT a0:A WITH p3, a0 MATCH (:B)-[:R]->(a0) "
           "UNWIND nodes(p3) AS x RETURN a0.name, x.name, length(p3)",
           {R"(["n8","n11",1])", R"(["n8","n8",1])"}},
          {"MATCH p3 = (a0)<-[r1:S]-(a2), (a4:B)-[r5]->(a4) WHERE NOT a0:A WITH * MATCH p9 = (:B)-[:R]->(a0) "
           "UNWIND relationships(p3) AS x RETURN a0.name, x, length(p9)",
           {R"(["n8",)" + rel3 + ",1]"}},
          {"MATCH p3 = (a0)<-[r1:S]-(a2), (a4:B)-[r5]->(a4) WHERE NOT a0:A WITH * MATCH (:B)-[:R]->(a0) "
           "WHERE length(p3) = 1 AND a2 IN nodes(p3) RETURN a0.name, a2.name",
           {R"(["n8","n11"])"}},
          {"MATCH p3 = (a0)<-[r1:S]-(a2) WITH * MATCH (:B)-[:R]->(a0) UNWIND [p3] AS q "
           "UNWIND [y IN nodes(q) | y.name] AS x RETURN x",
           {R"(["n11"])", R"(["n8"])"}},
          {"MATCH p3 = (a0)<-[r1:S]-(a2), (a4:B)-[r5]->(a4) WHERE NOT a0:A "
           "WITH p3, a2, a4, r1, r5, collect(a0) AS qlist UNWIND qlist AS a0 MATCH (:B)-[:R]->(a0) "
           "UNWIND relationships(p3) AS x RETURN a0.name, x",
           {R"(["n8",)" + rel3 + "]"}},
          {"MATCH p3 = (a0)<-[r1:S]-(a2) WHERE NOT a0:A WITH * UNWIND relationships(p3) AS x RETURN a0.name, x",
           {R"(["n6",{"elementId":"1","end":3,"identity":1,"properties":{},"start":3,"type":"S"}])",
            R"(["n8",)" + rel3 + "]"}},
      });
}

// A pattern predicate or EXISTS {} projected by WITH or RETURN gets on the
// read fast path what the staged script gives; where a route refuses, its
// message quotes the expression as written and never prints the syntax tree
// (no variant names such as ExistentialSubqueryE or ValueE).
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
        EXPECT_FALSE(std::regex_search(row, std::regex(R"(\b[A-Z][a-z]+[A-Za-z]*E\b)"))) << row;
      }
    }
  }
  zarn_close(db);
}

}  // namespace
}  // namespace zarn_test
