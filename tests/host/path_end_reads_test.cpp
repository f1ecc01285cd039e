// The first or last node of a path a MATCH binds (head(nodes(p)),
// last(nodes(p)), nodes(p)[0], nodes(p)[-1], p also picked out of a literal)
// answers as the node variable at that end of the pattern does, on both read
// routes: whatever the arrows, over a variable-length hop of no length, in
// WHERE, RETURN, ORDER BY and aggregates, and null after an OPTIONAL MATCH
// that found nothing. The statement reads the node, not the path's node
// list built whole.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "env_scope.h"
#include "explain_texts.h"
#include "owned_text.h"
#include "route_twins.h"
#include "zarn.h"

namespace path_end_reads_test {

struct PathEndCase {
  const char* ends;   // reads an end of the path
  const char* plain;  // the same statement over the end's variable
};

const std::vector<PathEndCase>& path_end_cases() {
  static const std::vector<PathEndCase> cases = {
      {"MATCH p = (a)-->(b) RETURN head(nodes(p)).k AS f, last(nodes(p)).k AS l",
       "MATCH p = (a)-->(b) RETURN a.k AS f, b.k AS l"},
      {"MATCH p = (a)<-[:U]-(b)-[:T]-(c) RETURN nodes(p)[0].k AS f, nodes(p)[-1] AS l",
       "MATCH p = (a)<-[:U]-(b)-[:T]-(c) RETURN a.k AS f, c AS l"},
      {"MATCH p = (a:A)-[*0..1]-(b) RETURN head(nodes(p)) AS f, last(nodes([p, p][1])).k AS l",
       "MATCH p = (a:A)-[*0..1]-(b) RETURN a AS f, b.k AS l"},
      {"MATCH p = (a)-[*0..2]->(b) WHERE last(nodes(p)).k > 1 RETURN head(nodes(p)).k AS f, count(*) AS n",
       "MATCH p = (a)-[*0..2]->(b) WHERE b.k > 1 RETURN a.k AS f, count(*) AS n"},
      {"MATCH p = (a)-->(b) RETURN collect(last(nodes(p)).k) AS ks, max(head(nodes(p)).k) AS m",
       "MATCH p = (a)-->(b) RETURN collect(b.k) AS ks, max(a.k) AS m"},
      {"MATCH p = (a)-->(b) RETURN DISTINCT last(nodes(p)).k AS l ORDER BY head(nodes(p)).k DESC",
       "MATCH p = (a)-->(b) RETURN DISTINCT b.k AS l ORDER BY a.k DESC"},
      {"MATCH p = (a)-->(b) WITH head(nodes(p)) AS f, p WHERE last(nodes(p)).k < 3 RETURN f.k AS f, length(p) AS l",
       "MATCH p = (a)-->(b) WITH a AS f, p WHERE b.k < 3 RETURN f.k AS f, length(p) AS l"},
      {"MATCH (c:A) OPTIONAL MATCH p = (c)-[:U]->(d) RETURN c.k AS c, last(nodes(p)).k AS d, head(nodes(p)) AS f",
       "MATCH (c:A) OPTIONAL MATCH p = (c)-[:U]->(d) RETURN c.k AS c, d.k AS d, CASE WHEN p IS NULL THEN null ELSE c END AS f"},
      {"MATCH (c:A) OPTIONAL MATCH p = (d)-[:T]->(c) RETURN c.k AS c, head(nodes(p)).k AS d",
       "MATCH (c:A) OPTIONAL MATCH p = (d)-[:T]->(c) RETURN c.k AS c, d.k AS d"},
      {"MATCH p = (a:B)-->(b) MATCH (c:A) WHERE c.k < last(nodes(p)).k RETURN c.k AS c",
       "MATCH p = (a:B)-->(b) MATCH (c:A) WHERE c.k < b.k RETURN c.k AS c"},
  };
  return cases;
}

class PathEndReadsTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    char* err = nullptr;
    ASSERT_EQ(zarn_open(":memory:", &db_, &err), ZARN_OK) << zarn_test::take(err);
    ASSERT_EQ(zarn_run(db_, "CREATE (:A {k: 1})-[:T]->(:B {k: 2})-[:U]->(:A {k: 3})", &err), ZARN_OK)
        << zarn_test::take(err);
  }
  void TearDown() override { zarn_close(db_); }

  zarn_db* db_ = nullptr;
};

TEST_P(PathEndReadsTest, APathEndAnswersAsTheEndVariable) {
  const zarn_test::EnvScope route(zarn_test::kReadFastPathSwitch, GetParam());
  for (const PathEndCase& c : path_end_cases()) {
    const std::vector<std::string> plain = zarn_test::sorted_rows(db_, c.plain);
    ASSERT_FALSE(plain.empty()) << c.plain;
    ASSERT_EQ(plain.front().rfind("error", 0), std::string::npos) << plain.front();
    EXPECT_EQ(zarn_test::sorted_rows(db_, c.ends), plain) << c.ends;
  }
}

// An anonymous end answers as a named one; a RETURN item written without
// AS keeps its name.
TEST_P(PathEndReadsTest, AnAnonymousEndAnswersAsANamedOne) {
  const zarn_test::EnvScope route(zarn_test::kReadFastPathSwitch, GetParam());
  EXPECT_EQ(zarn_test::sorted_rows(db_, "MATCH p = ()-[*0..1]-() RETURN head(nodes(p)).k, last(nodes(p)).k"),
            zarn_test::sorted_rows(db_, "MATCH p = (a)-[*0..1]-(b) RETURN a.k, b.k"));
  EXPECT_EQ(zarn_test::sorted_rows(db_, "MATCH (c:B) OPTIONAL MATCH p = (c)-[:T]->() RETURN last(nodes(p))"),
            (std::vector<std::string>{"[null]"}));
  EXPECT_EQ(zarn_test::sorted_rows(db_, "MATCH p = ()-->() RETURN *, last(nodes(p)).k ORDER BY last(nodes(p)).k"),
            zarn_test::sorted_rows(db_, "MATCH p = ()-->() RETURN p, [n IN nodes(p) | n.k][-1] AS `last(nodes(p)).k`"));
  // An UNWIND between the MATCH and the read carries only named variables.
  EXPECT_EQ(zarn_test::sorted_rows(db_, "MATCH p = (a)-[:T]->() UNWIND [a.k, 5] AS x MATCH (c:B) "
                                        "RETURN x, last(nodes(p)).k AS l"),
            (std::vector<std::string>{"[1,2]", "[5,2]"}));
}

// How often the statement's SQL builds a path's node list.
std::size_t node_list_reads(zarn_db* db, const char* cypher) {
  const std::string sql = zarn_test::explained_sql(db, cypher);
  EXPECT_EQ(sql.rfind("error", 0), std::string::npos) << cypher << ": " << sql;
  std::size_t reads = 0;
  for (std::size_t at = sql.find("zarn_cypher_path_nodes("); at != std::string::npos;
       at = sql.find("zarn_cypher_path_nodes(", at + 1)) {
    ++reads;
  }
  return reads;
}

TEST_P(PathEndReadsTest, APathEndIsReadAsTheEndVariableIs) {
  const zarn_test::EnvScope route(zarn_test::kReadFastPathSwitch, GetParam());
  for (const PathEndCase& c : path_end_cases()) {
    EXPECT_EQ(node_list_reads(db_, c.ends), node_list_reads(db_, c.plain)) << c.ends;
  }
  EXPECT_EQ(node_list_reads(db_, "MATCH p = (:A)-[*2]->()<-[:T|U]-() RETURN DISTINCT last(nodes([p, p][1])).k"), 0U);
}

// Where the end cannot stand for the path's node the reads stay as written:
// an earlier variable at the end of an OPTIONAL MATCH path (the path is null
// when nothing is found), an item taking the path's name before an ORDER BY,
// a write before the read.
TEST_P(PathEndReadsTest, ReadsStayWhereTheEndIsAnotherValue) {
  const zarn_test::EnvScope route(zarn_test::kReadFastPathSwitch, GetParam());
  const PathEndCase cases[] = {
      {"MATCH (c) OPTIONAL MATCH p = (c)-[:U]->() RETURN c.k AS c, head(nodes(p)).k AS f",
       "MATCH (c) OPTIONAL MATCH p = (c)-[:U]->() RETURN c.k AS c, CASE WHEN p IS NULL THEN null ELSE c.k END AS f"},
      {"MATCH p = (a)-->(b) WITH a.k AS p, b ORDER BY p RETURN p, b.k AS b",
       "MATCH p = (a)-->(b) WITH a.k AS p, b RETURN p, b.k AS b"},
      {"MATCH p = (a)-->(b) SET b.k = b.k + 10 RETURN last(nodes(p)).k AS l",
       "MATCH p = (a)-->(b) RETURN b.k + 10 AS l"},
  };
  for (const PathEndCase& c : cases) {
    const std::vector<std::string> plain = zarn_test::sorted_rows(db_, c.plain);
    EXPECT_EQ(zarn_test::sorted_rows(db_, c.ends), plain) << c.ends;
    ASSERT_EQ(zarn_run(db_, "MATCH (n) SET n.k = n.k % 10", nullptr), ZARN_OK);
  }
}

INSTANTIATE_TEST_SUITE_P(BothReadRoutes, PathEndReadsTest, ::testing::Values("1", "0"));

}  // namespace path_end_reads_test
