// A RETURN or WITH over the staged script's binds table reads each property
// and relationship type it needs through one LEFT JOIN per variable and key,
// shared by the output columns, the ORDER BY keys and the filter; so do the
// grouping SELECT of an aggregating RETURN or WITH (its keys and aggregate
// arguments) and the SELECT that hands a WITH's rows over. The rows match
// the read fast path's, and a property read several times is joined once.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env_scope.h"
#include "explain_texts.h"
#include "memory_db_test.h"
#include "table_cells.h"

namespace staged_property_joins_test {

using zarn_test::EnvScope;
using Cells = std::vector<std::string>;

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class StagedPropertyJoinsTest : public zarn_test::MemoryDbTest {
 protected:
  void SetUp() override {
    MemoryDbTest::SetUp();
    ASSERT_EQ(run("CREATE (a:P {name: 'a', rank: 3}), (b:P {name: 'b', rank: 1}), (c:P {name: 'c'}), "
                  "(a)-[:KNOWS {since: 2001}]->(b), (b)-[:LIKES]->(c), (c)-[:KNOWS {since: 1999}]->(a)"),
              "ok");
  }
  Cells on_route(const std::string& cypher, bool fast) {
    EnvScope route(zarn_test::kReadFastPathSwitch, fast ? "1" : "0");
    return zarn_test::named_cells(db_, cypher.c_str());
  }
};

TEST_F(StagedPropertyJoinsTest, JoinedReadsGiveTheRowsOfTheFastPath) {
  for (const char* cypher : {
           "MATCH (n:P) RETURN n.name, n.rank ORDER BY n.name",
           "MATCH (n:P) RETURN n.name AS name ORDER BY n.rank DESC, n.name LIMIT 2",
           "MATCH (n:P) RETURN n.name ORDER BY n.rank SKIP 1 LIMIT 5",
           "MATCH (n:P) RETURN DISTINCT n.rank ORDER BY n.rank",
           "MATCH (n:P) WHERE n.rank > 1 OR n.rank IS NULL RETURN n.name, n.nokey ORDER BY n.name",
           "MATCH (a:P)-[r]->(b:P) RETURN a.name, type(r), r.since, b.name ORDER BY r.since, a.name",
           "MATCH (a:P)-[r]->(b:P) RETURN type(r) AS t, count(*) AS c ORDER BY t",
           "MATCH (n:P) OPTIONAL MATCH (n)-[r:KNOWS]->(m) RETURN n.name, r.since, m.name ORDER BY n.name",
           "MATCH (n:P) RETURN n.name + '!' AS shout, n.rank * 2 AS twice ORDER BY shout",
           "MATCH (n:P) RETURN n.rank AS rank, count(*) AS c, collect(n.name) AS names ORDER BY rank",
           "MATCH (a:P)-[r]->(b:P) RETURN type(r) AS t, sum(r.since) AS s, max(b.rank) AS m ORDER BY t",
           "MATCH (n:P) OPTIONAL MATCH (n)-[r:KNOWS]->(m) RETURN n.name AS k, count(DISTINCT m.name) AS c ORDER BY k",
           "MATCH (n:P) WITH n.rank AS rank, collect(n.name) AS names WHERE rank IS NOT NULL RETURN rank, names "
           "ORDER BY rank",
           "MATCH (a:P)-[r]->(b:P) WITH type(r) AS t, count(*) AS c RETURN t, c ORDER BY t",
           "MATCH (n:P) WITH n.name AS name, n WHERE n.rank > 1 OR n.rank IS NULL RETURN name ORDER BY name",
           "MATCH (a:P)-[r]->(b:P) WITH type(r) AS t, r.since AS since, b ORDER BY since LIMIT 2 "
           "RETURN t, since, b.name",
       }) {
    SCOPED_TRACE(cypher);
    EXPECT_EQ(on_route(cypher, false), on_route(cypher, true));
  }
}

TEST_F(StagedPropertyJoinsTest, WritingStatementsReadTheirOwnWrites) {
  EXPECT_EQ(zarn_test::named_cells(db_, "MATCH (n:P {name: 'c'}) SET n.rank = 7 RETURN n.name, n.rank"),
            (Cells{"column:n.name", "column:n.rank", "text:c", "int:7"}));
  EXPECT_EQ(zarn_test::named_cells(db_, "MATCH (:P {name: 'b'})-[r]->() DELETE r RETURN type(r) AS t"),
            (Cells{"column:t", "text:LIKES"}));
  EXPECT_EQ(zarn_test::named_cells(db_, "MATCH (:P {name: 'c'})-[r]->() DELETE r RETURN type(r) AS t, count(*) AS c"),
            (Cells{"column:t", "column:c", "text:KNOWS", "int:1"}));
  EXPECT_EQ(zarn_test::named_cells(db_, "MATCH (:P {name: 'a'})-[r]->() DELETE r WITH type(r) AS t RETURN t"),
            (Cells{"column:t", "text:KNOWS"}));
}

TEST_F(StagedPropertyJoinsTest, APropertyReadSeveralTimesIsJoinedOnce) {
  EnvScope staged(zarn_test::kReadFastPathSwitch, "0");
  const std::string sql =
      zarn_test::explained_sql(db_, "MATCH (n:P) RETURN n.name, n.name AS again ORDER BY n.name");
  EXPECT_EQ(occurrences(sql, "LEFT JOIN node_property"), 1U) << sql;
  EXPECT_EQ(occurrences(sql, "SELECT np.value"), 0U) << sql;
}

TEST_F(StagedPropertyJoinsTest, GroupingAndHandOverJoinEachPropertyOnce) {
  EnvScope staged(zarn_test::kReadFastPathSwitch, "0");
  // Grouping key and aggregate argument: two keys, two joins in the
  // grouping SELECT; the hand-over's item and WHERE share one join.
  for (const char* cypher : {
           "MATCH (n:P) RETURN n.rank AS rank, count(*) AS c, collect(n.name) AS names, min(n.name) AS first",
           "MATCH (n:P) WITH n.rank AS rank, collect(n.name) AS names, max(n.name) AS last RETURN rank, names, last",
           "MATCH (n:P) WITH n.name AS name, n.rank AS rank WHERE n.rank > 1 AND n.name <> 'x' RETURN name, rank",
       }) {
    const std::string sql = zarn_test::explained_sql(db_, cypher);
    EXPECT_EQ(occurrences(sql, "LEFT JOIN node_property"), 2U) << sql;
    EXPECT_EQ(occurrences(sql, "SELECT np.value"), 0U) << sql;
  }
  const std::string typed =
      zarn_test::explained_sql(db_, "MATCH ()-[r]->() WITH type(r) AS t, r.since AS s, count(*) AS c RETURN t, s, c");
  EXPECT_EQ(occurrences(typed, "LEFT JOIN edge_type"), 1U) << typed;
  EXPECT_EQ(occurrences(typed, "LEFT JOIN edge_property"), 1U) << typed;
  EXPECT_EQ(occurrences(typed, "SELECT ep.value"), 0U) << typed;
}

// Expressions computed over the grouped rows (after the aggregates) and the
// WHERE of a WITH over them join the properties their SELECT reads.
TEST_F(StagedPropertyJoinsTest, ExpressionsOverGroupedRowsJoinTheirProperties) {
  EnvScope staged(zarn_test::kReadFastPathSwitch, "0");
  const struct {
    const char* cypher;
    Cells rows;
  } cases[] = {
      {"MATCH (n:P) WITH n, count(*) + coalesce(n.rank, 0) AS x RETURN n.name AS k, x ORDER BY k",
       {"column:k", "column:x", "text:a", "int:4", "text:b", "int:2", "text:c", "int:1"}},
      {"MATCH (n:P) WITH n, count(*) AS c WHERE n.rank > 1 OR c > 5 RETURN n.name AS k", {"column:k", "text:a"}},
      {"MATCH ()-[r]->() WITH r, count(*) AS c RETURN type(r) AS t, c + coalesce(r.since, 0) AS x ORDER BY x",
       {"column:t", "column:x", "text:LIKES", "int:1", "text:KNOWS", "int:2000", "text:KNOWS", "int:2002"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zarn_test::named_cells(db_, c.cypher), c.rows) << c.cypher;
    const std::string sql = zarn_test::explained_sql(db_, c.cypher);
    EXPECT_EQ(occurrences(sql, "SELECT np.value") + occurrences(sql, "SELECT ep.value"), 0U) << sql;
  }
}

}  // namespace staged_property_joins_test
