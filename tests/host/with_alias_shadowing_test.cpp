// A WITH item whose alias takes the name of a node or relationship another
// item renames: the WITH's own WHERE reads the renamed entity through its
// new name, and the shadowing value through the old one, in pattern
// predicates, EXISTS, property reads and label tests, on both read routes
// and before a write.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bulk_write_switch.h"
#include "memory_db_test.h"
#include "route_twins.h"

namespace zarn_test {
namespace {

struct ShadowedAliasCase {
  const char* statement;
  std::vector<std::string> expected;  // sorted JSON rows
};

constexpr const char* kShadowedAliasGraph =
    "CREATE (n0:B {name: 'n0'}), (n1:A:B:C {name: 'n1'}), (n0)-[:S]->(n0), (n0)-[:R]->(n1)";

// Each statement on a fresh graph, once per value of `switch_name`.
void expect_shadowed_alias_rows(const char* switch_name, const std::vector<ShadowedAliasCase>& cases) {
  for (const ShadowedAliasCase& c : cases) {
    for (const char* fast : {"1", "0"}) {
      zarn_db* db = nullptr;
      char* err = nullptr;
      ASSERT_EQ(zarn_open(":memory:", &db, &err), ZARN_OK) << take(err);
      ASSERT_EQ(run_text(db, kShadowedAliasGraph), "ok");
      const SwitchScope route_switch(fast, switch_name);
      EXPECT_EQ(sorted_rows(db, c.statement), c.expected) << c.statement << " (" << switch_name << "=" << fast << ")";
      zarn_close(db);
    }
  }
}

TEST(WithAliasShadowing, WhereReadsTheRenamedEntityNotTheValueTakingItsName) {
  expect_shadowed_alias_rows(
      kReadFastPathSwitch,
      {
          {"MATCH (a0:B)-[:R]-() UNWIND [1, 2] AS x1 WITH a0 WITH a0 AS a2, a0.missing AS a0 "
           "WHERE (a2)<--(a2) RETURN 0 AS c3",
           {"[0]", "[0]"}},
          {"MATCH (a0:B) WITH a0 AS a2, 1 AS a0 WHERE (a2)-->() RETURN a2.name, a0", {R"(["n0",1])"}},
          {"MATCH (a0:B) WITH a0 AS a2, 1 AS a0 WHERE exists { (a2)-->(:A) } RETURN a2.name", {R"(["n0"])"}},
          {"MATCH (a0:B) WITH a0 AS a2, 1 AS a0 WHERE a0 = 1 AND NOT (a2)-->() RETURN a2.name", {R"(["n1"])"}},
          {"MATCH (a0:B) WITH a0 AS a2, 1 AS a0 WHERE a2.name = 'n1' AND a2:A RETURN a2.name, a0",
           {R"(["n1",1])"}},
          {"MATCH (a0:B) WITH a0 AS a2, count(*) AS a0 WHERE (a2)-->() RETURN a2.name, a0", {R"(["n0",1])"}},
          {"MATCH (:B)-[r]->() WITH r AS a2, 1 AS r WHERE ()-[a2]->(:A) RETURN type(a2), r", {R"(["R",1])"}},
      });
}

// The same over a value variable (a node unwound from a path's node list,
// a number): renamed, it keeps its value beside the item taking its name.
TEST(WithAliasShadowing, WhereReadsTheRenamedValueNotTheItemTakingItsName) {
  expect_shadowed_alias_rows(
      kReadFastPathSwitch,
      {
          {"MATCH p = (:B)-[:R]->() UNWIND nodes(p) AS x WITH x AS y, 1 AS x WHERE (y)-->() RETURN y.name, x",
           {R"(["n0",1])"}},
          {"MATCH p = (:B)-[:R]->() UNWIND nodes(p) AS x WITH x AS y, 1 AS x WHERE y.name = 'n1' AND x = 1 "
           "RETURN y.name, x",
           {R"(["n1",1])"}},
          {"MATCH p = (:B)-[:R]->() UNWIND nodes(p) AS x WITH x AS y, count(*) AS x WHERE NOT (y)-->() "
           "RETURN y.name, x",
           {R"(["n1",1])"}},
          {"UNWIND [1, 2] AS x UNWIND [10] AS y WITH x AS y, y AS x WHERE x = 10 AND y > 1 RETURN x, y",
           {"[10,2]"}},
      });
}

// Every item of one projection reads the values the projection was given:
// an alias beside it, however it is named, is not yet visible (ORDER BY
// and later clauses read it).
TEST(WithAliasShadowing, ItemsReadTheValuesBeforeTheProjection) {
  const std::string path =
      R"([{"elementId":"1","identity":1,"labels":["B"],"properties":{"name":"n0"}},)"
      R"({"elementId":"2","end":2,"identity":2,"properties":{},"start":1,"type":"R"},)"
      R"({"elementId":"2","identity":2,"labels":["B","A","C"],"properties":{"name":"n1"}}])";
  expect_shadowed_alias_rows(
      kReadFastPathSwitch,
      {
          {"MATCH p = (:B)-[:R]->() WITH {k: p} AS a, count(*) AS p RETURN a, p", {R"([{"k":)" + path + "},1]"}},
          {"MATCH p = (:B)-[:R]->() WITH [p] AS a, sum(2) AS p RETURN a, p", {"[[" + path + "],2]"}},
          {"MATCH (a0:B) RETURN [a0.name] AS a0, a0.name AS n", {R"([["n0"],"n0"])", R"([["n1"],"n1"])"}},
          {"MATCH (a0:B) WITH 'x' AS a0, count(a0.name) AS c RETURN a0, c", {R"(["x",2])"}},
          {"MATCH (x:B) RETURN x.name AS n, 1 AS x, x.name AS m ORDER BY x", {R"(["n0",1,"n0"])", R"(["n1",1,"n1"])"}},
          {"MATCH (x:B)-[:R]->(y) WITH [y.name] AS x, collect(x.name) AS y RETURN x, y", {R"([["n1"],["n0"]])"}},
          {"UNWIND [{f: 1}] AS m RETURN 'x' AS m, m.f AS f", {R"(["x",1])"}},
      });
}

TEST(WithAliasShadowing, WriteAfterTheFilterSeesTheRenamedEntity) {
  expect_shadowed_alias_rows(
      kSmallWriteSwitch,
      {
          {"MATCH (a0:B) WITH a0 AS a2, 7 AS a0 WHERE (a2)-->() SET a2.seen = a0 RETURN a2.name, a2.seen",
           {R"(["n0",7])"}},
      });
}

}  // namespace
}  // namespace zarn_test
