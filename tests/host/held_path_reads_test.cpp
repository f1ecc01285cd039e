// nodes() and relationships() of a path picked out of a literal ([p][0],
// head([p]), [q, p][1], [x IN [p] | x][0]) in RETURN, in a MATCH WHERE (also
// after an earlier MATCH) and in a WITH WHERE: the rows are those of the path
// variable, and the statement reads the path's element rows rather than a
// value built whole into the literal and read back, on both read routes.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "env_scope.h"
#include "explain_texts.h"
#include "owned_text.h"
#include "route_twins.h"
#include "zarn.h"

namespace held_path_reads_test {

struct HeldPathCase {
  const char* held;   // a path read through a literal
  const char* plain;  // the same statement over the path variable
};

const std::vector<HeldPathCase>& held_path_cases() {
  static const std::vector<HeldPathCase> cases = {
      {"MATCH p = (:A)-[*2]->() RETURN relationships([x IN [p] | x][0]) AS rs",
       "MATCH p = (:A)-[*2]->() RETURN relationships(p) AS rs"},
      {"MATCH p = (a)-->(b) RETURN nodes(head([p])) AS ns", "MATCH p = (a)-->(b) RETURN nodes(p) AS ns"},
      {"MATCH p = (a)-[*1..2]->(b) RETURN [r IN relationships([a, p][1]) | r.w] AS ws",
       "MATCH p = (a)-[*1..2]->(b) RETURN [r IN relationships(p) | r.w] AS ws"},
      {"MATCH p = (a)-[*1..2]->(b) WHERE size(nodes(last([p]))) > 2 RETURN a.k, b.k",
       "MATCH p = (a)-[*1..2]->(b) WHERE size(nodes(p)) > 2 RETURN a.k, b.k"},
      {"MATCH (c:B) MATCH p = (a)-[*1..2]->(b) "
       "WHERE [r IN relationships([x IN [p] | x][0]) | r.w] = [5, 7] RETURN c.k, a.k",
       "MATCH (c:B) MATCH p = (a)-[*1..2]->(b) WHERE [r IN relationships(p) | r.w] = [5, 7] RETURN c.k, a.k"},
      {"MATCH p = (a)-->(b) WITH p WHERE nodes([p][0])[1].k = 2 RETURN length(p) AS l",
       "MATCH p = (a)-->(b) WITH p WHERE nodes(p)[1].k = 2 RETURN length(p) AS l"},
  };
  return cases;
}

class HeldPathReadsTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    char* err = nullptr;
    ASSERT_EQ(zarn_open(":memory:", &db_, &err), ZARN_OK) << zarn_test::take(err);
    ASSERT_EQ(zarn_run(db_,
                       "CREATE (:A {k: 1, s: 'x', d: date('2020-01-01')})-[:T {w: 5}]->(:B {k: 2, l: [1, 2]})"
                       "-[:U {w: 7}]->(:A {k: 3})",
                       &err),
              ZARN_OK)
        << zarn_test::take(err);
  }
  void TearDown() override { zarn_close(db_); }

  zarn_db* db_ = nullptr;
};

TEST_P(HeldPathReadsTest, AHeldPathAnswersAsThePathVariable) {
  const zarn_test::EnvScope route(zarn_test::kReadFastPathSwitch, GetParam());
  for (const HeldPathCase& c : held_path_cases()) {
    const std::vector<std::string> plain = zarn_test::sorted_rows(db_, c.plain);
    ASSERT_FALSE(plain.empty()) << c.plain;
    ASSERT_EQ(plain.front().rfind("error", 0), std::string::npos) << plain.front();
    EXPECT_EQ(zarn_test::sorted_rows(db_, c.held), plain) << c.held;
  }
  // A comprehension that filters is no plain pick; it still answers.
  EXPECT_EQ(zarn_test::sorted_rows(
                db_, "MATCH p = (a:B)-->(b) RETURN relationships([x IN [p] WHERE x IS NOT NULL | x][0]) AS rs"),
            zarn_test::sorted_rows(db_, "MATCH p = (a:B)-->(b) RETURN relationships(p) AS rs"));
}

// How often the statement's SQL picks the nodes or relationships out of a
// path's built value (a variable carried as a value is read so too).
std::size_t path_value_reads(zarn_db* db, const char* cypher) {
  const std::string sql = zarn_test::explained_sql(db, cypher);
  EXPECT_EQ(sql.rfind("error", 0), std::string::npos) << cypher << ": " << sql;
  std::size_t reads = 0;
  for (const char* reader : {"zarn_cypher_path_nodes(", "zarn_cypher_path_relationships("}) {
    for (std::size_t at = sql.find(reader); at != std::string::npos; at = sql.find(reader, at + 1)) ++reads;
  }
  return reads;
}

TEST_P(HeldPathReadsTest, AHeldPathIsReadAsThePathVariableIs) {
  const zarn_test::EnvScope route(zarn_test::kReadFastPathSwitch, GetParam());
  for (const HeldPathCase& c : held_path_cases()) {
    EXPECT_EQ(path_value_reads(db_, c.held), path_value_reads(db_, c.plain)) << c.held;
  }
}

INSTANTIATE_TEST_SUITE_P(BothReadRoutes, HeldPathReadsTest, ::testing::Values("1", "0"));

}  // namespace held_path_reads_test
