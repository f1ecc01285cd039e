// Named paths over a product of OPTIONAL MATCH rows: a path nothing reads
// gets no path rows, and grouping by nodes(p) or relationships(p) of a path
// an earlier clause carried works the list out once per distinct path, not
// from the path's value on every row. Grouping by p and length(p) too keeps
// its rows on both read routes.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "env_scope.h"
#include "explain_texts.h"
#include "owned_text.h"
#include "table_cells.h"
#include "zarn.h"

namespace carried_path_groups_test {

using Cells = std::vector<std::string>;

class CarriedPathGroupsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char* err = nullptr;
    ASSERT_EQ(zarn_open(":memory:", &db_, &err), ZARN_OK) << zarn_test::take(err);
    // a -R-> b twice (one node list, two paths), b -R-> c, c -S-> a; two
    // C nodes multiply each carried row.
    ASSERT_EQ(run("CREATE (a:A {k: 1}), (b:B {k: 2}), (c:B {k: 3}), (:C {k: 4}), (:C {k: 5}), "
                  "(a)-[:R {i: 1}]->(b), (a)-[:R {i: 2}]->(b), (b)-[:R {i: 3}]->(c), (c)-[:S {i: 4}]->(a)"),
              "ok");
  }
  void TearDown() override { zarn_close(db_); }

  std::string run(const char* cypher) {
    char* err = nullptr;
    return zarn_run(db_, cypher, &err) == ZARN_OK ? "ok" : zarn_test::take(err);
  }

  Cells cells(const char* cypher) {
    char* err = nullptr;
    zarn_table* table = nullptr;
    if (zarn_exec_one(db_, cypher, &table, &err) != ZARN_OK) return {"error: " + zarn_test::take(err)};
    Cells out = zarn_test::table_cells(table);
    zarn_table_close(table);
    return out;
  }

  // The path tables ("__path_<n>") the statement's steps name.
  std::set<std::string> path_tables(const char* cypher) {
    const std::string sql = zarn_test::explained_sql(db_, cypher);
    std::set<std::string> tables;
    const std::string prefix = "__path_";
    for (std::size_t at = sql.find(prefix); at != std::string::npos; at = sql.find(prefix, at + 1)) {
      std::size_t end = at + prefix.size();
      while (end < sql.size() && sql[end] >= '0' && sql[end] <= '9') ++end;
      if (end > at + prefix.size() && (end == sql.size() || sql[end] == '"')) tables.insert(sql.substr(at, end - at));
    }
    return tables;
  }

  zarn_db* db_ = nullptr;
};

TEST_F(CarriedPathGroupsTest, OnlyPathsSomethingReadsGetPathRows) {
  struct Case {
    const char* query;
    std::size_t tables;  // path tables the steps name
    Cells expected;
  };
  const char* head = "MATCH p = (:A)-->(b) WITH p OPTIONAL MATCH (x:C) OPTIONAL MATCH q = (b2:B {k: 2})-->(z) ";
  const std::string queries[] = {
      std::string(head) + "RETURN count(*)",
      std::string(head) + "RETURN count(q)",
      std::string(head) + "RETURN sum(length(q))",
      std::string(head) + "RETURN size(collect(nodes(q)))",
      std::string(head) + "WHERE length(q) = 1 RETURN count(*)",
      std::string(head) + "WHERE nodes(q)[1].k = 2 RETURN count(q)",
      std::string(head) + "WITH * RETURN count(q)",
      std::string(head) + "RETURN * ORDER BY x.k LIMIT 0",
      std::string(head) + "WITH q, count(*) AS c RETURN length(q), c",
  };
  const Case cases[] = {
      {queries[0].c_str(), 1, {"int:4"}},
      {queries[1].c_str(), 2, {"int:4"}},
      {queries[2].c_str(), 2, {"int:4"}},
      {queries[3].c_str(), 2, {"int:4"}},
      // The group's filter reads the length from the row, not the path.
      {queries[4].c_str(), 1, {"int:4"}},
      {queries[5].c_str(), 2, {"int:0"}},
      {queries[6].c_str(), 2, {"int:4"}},
      {queries[7].c_str(), 2, {}},
      {queries[8].c_str(), 2, {"int:1", "int:4"}},
      // Nothing reads p past its MATCH.
      {"MATCH p = (:A)-->(b) OPTIONAL MATCH (x:C) RETURN count(*)", 0, {"int:4"}},
  };
  for (const char* route : {"1", "0"}) {
    const zarn_test::EnvScope reads(zarn_test::kReadFastPathSwitch, route);
    for (const Case& c : cases) {
      EXPECT_EQ(path_tables(c.query).size(), c.tables) << c.query;
      EXPECT_EQ(cells(c.query), c.expected) << c.query << " (read fast path " << route << ")";
    }
  }
}

TEST_F(CarriedPathGroupsTest, GroupsByPartsOfACarriedPath) {
  struct Case {
    const char* query;
    Cells expected;
  };
  const Case cases[] = {
      // The two a -R-> b paths share their nodes: one group.
      {"MATCH p = ()-[:R]->() WITH p OPTIONAL MATCH (x:C) "
       "WITH nodes(p) AS ns, count(*) AS c RETURN [n IN ns | n.k], c ORDER BY c, [n IN ns | n.k]",
       {"json:[2,3]", "int:2", "json:[1,2]", "int:4"}},
      {"MATCH p = ()-[:R]->() WITH p OPTIONAL MATCH (x:C) "
       "RETURN [r IN relationships(p) | r.i] AS rs, count(*) AS c ORDER BY rs",
       {"json:[1]", "int:2", "json:[2]", "int:2", "json:[3]", "int:2"}},
      {"MATCH p = ()-[*1..2]->(:A) WITH p OPTIONAL MATCH (x:C) RETURN length(p) AS l, count(*) AS c ORDER BY l",
       {"int:1", "int:2", "int:2", "int:2"}},
      {"MATCH p = ()-[:R]->() WITH p OPTIONAL MATCH (x:C) WITH p, count(x) AS c "
       "RETURN [r IN relationships(p) | r.i], c ORDER BY c, [r IN relationships(p) | r.i]",
       {"json:[1]", "int:2", "json:[2]", "int:2", "json:[3]", "int:2"}},
      // A path an OPTIONAL MATCH left NULL groups apart.
      {"MATCH (a:A) OPTIONAL MATCH p = (a)-[:S]->() WITH p OPTIONAL MATCH (x:C) "
       "RETURN nodes(p) AS ns, count(*) AS c",
       {"null", "int:2"}},
      {"MATCH (n) OPTIONAL MATCH p = (n)-[:S]->() WITH p OPTIONAL MATCH (x:C) "
       "RETURN length(p) AS l, count(*) AS c ORDER BY l",
       {"int:1", "int:2", "null", "int:8"}},
  };
  for (const char* route : {"1", "0"}) {
    const zarn_test::EnvScope reads(zarn_test::kReadFastPathSwitch, route);
    for (const Case& c : cases) EXPECT_EQ(cells(c.query), c.expected) << c.query << " (read fast path " << route << ")";
  }
}

TEST_F(CarriedPathGroupsTest, GroupingKeyIsNotRebuiltFromEachRowsPathValue) {
  // The key of nodes(p) comes from a row per distinct path; read from the
  // path's value on every row it would walk the value's JSON in the GROUP BY.
  const std::string sql = zarn_test::explained_sql(
      db_, "MATCH p = ()-[:R]->() WITH p OPTIONAL MATCH (x:C) RETURN nodes(p) AS ns, count(*) AS c");
  const std::size_t group_by = sql.rfind("GROUP BY");
  ASSERT_NE(group_by, std::string::npos) << sql;
  const std::string key = sql.substr(group_by, sql.find('\n', group_by) - group_by);
  EXPECT_EQ(key.find("json_each"), std::string::npos) << key;
}

}  // namespace carried_path_groups_test
