// nodes() and relationships() of a path picked out of a literal ([p][0],
// head([p]), [q, p][1], [x IN [p] | x][0]) in RETURN, in a MATCH WHERE (also
// after an earlier MATCH) and in a WITH WHERE, and a path unwound from a
// literal holding it (UNWIND [p] AS q, UNWIND [[p][0]] AS q) read whole or in
// parts after: the rows are those of the path variable, and the statement
// reads the path's element rows rather than a value built whole into the
// literal and read back, on both read routes. A WITH or RETURN item picking
// a path out of a literal is read as the path too.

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

// A path unwound from a literal holding it, or a WITH or RETURN item picking
// one out of a literal: the statement is planned as its twin over the path
// variable, to the same SQL.
const std::vector<HeldPathCase>& rewritten_cases() {
  static const std::vector<HeldPathCase> cases = {
      {"MATCH p = (a)-[*1..2]->(b) UNWIND [[p][0]] AS q RETURN nodes(q) AS ns, length(q) AS l",
       "MATCH p = (a)-[*1..2]->(b) RETURN nodes(p) AS ns, length(p) AS l"},
      {"MATCH p = (:A)-->() UNWIND [p] AS q RETURN q, [r IN relationships(q) | r.w] AS ws",
       "MATCH p = (:A)-->() RETURN p AS q, [r IN relationships(p) | r.w] AS ws"},
      {"MATCH p = (a)-[*1..2]->(b) UNWIND [head([p])] AS q MATCH (c:B) WHERE size(nodes(q)) > 2 "
       "RETURN c.k, [n IN nodes(q) | n.k] AS ks",
       "MATCH p = (a)-[*1..2]->(b) MATCH (c:B) WHERE size(nodes(p)) > 2 RETURN c.k, [n IN nodes(p) | n.k] AS ks"},
      {"MATCH p = (a)-[*1..2]->(b) UNWIND [p] AS q WITH nodes(q) AS ns, a WHERE length(q) > 1 RETURN ns, a.k",
       "MATCH p = (a)-[*1..2]->(b) WITH nodes(p) AS ns, a WHERE length(p) > 1 RETURN ns, a.k"},
      {"MATCH (c:A {k: 3}) OPTIONAL MATCH p = (c)-->() UNWIND [[p][0]] AS q "
       "RETURN c.k, q, nodes(q) AS ns, relationships(q) AS rs, length(q) AS l",
       "MATCH (c:A {k: 3}) OPTIONAL MATCH p = (c)-->() RETURN c.k, p AS q, nodes(p) AS ns, relationships(p) AS rs, "
       "length(p) AS l"},
      {"MATCH p = (a)-[*1..2]->(b) UNWIND [p] AS q RETURN length(q) AS l, count(*) AS c ORDER BY l",
       "MATCH p = (a)-[*1..2]->(b) RETURN length(p) AS l, count(*) AS c ORDER BY l"},
      {"MATCH p = (a)-[*1..2]->(b) UNWIND [p] AS q RETURN a.k AS k, b.k AS m ORDER BY length(q) DESC, k LIMIT 2",
       "MATCH p = (a)-[*1..2]->(b) RETURN a.k AS k, b.k AS m ORDER BY length(p) DESC, k LIMIT 2"},
      {"MATCH p = (a)-->(b) RETURN head([p]) AS h, [p][0] AS i, {k: p}.k AS m",
       "MATCH p = (a)-->(b) RETURN p AS h, p AS i, p AS m"},
      {"MATCH p = (a:A)-->(b) UNWIND [1, 2] AS x MATCH (c:B) WHERE c.k > x RETURN head([p]) AS h, c.k",
       "MATCH p = (a:A)-->(b) UNWIND [1, 2] AS x MATCH (c:B) WHERE c.k > x RETURN p AS h, c.k"},
      {"MATCH (c:A {k: 3}) OPTIONAL MATCH p = (c)-->() RETURN c.k, last([c, p]) AS l",
       "MATCH (c:A {k: 3}) OPTIONAL MATCH p = (c)-->() RETURN c.k, p AS l"},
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
  for (const auto* cases : {&held_path_cases(), &rewritten_cases()}) {
    for (const HeldPathCase& c : *cases) {
      const std::vector<std::string> plain = zarn_test::sorted_rows(db_, c.plain);
      ASSERT_FALSE(plain.empty()) << c.plain;
      ASSERT_EQ(plain.front().rfind("error", 0), std::string::npos) << plain.front();
      EXPECT_EQ(zarn_test::sorted_rows(db_, c.held), plain) << c.held;
    }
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

TEST_P(HeldPathReadsTest, AHeldPathIsPlannedAsThePathVariableIs) {
  const zarn_test::EnvScope route(zarn_test::kReadFastPathSwitch, GetParam());
  for (const HeldPathCase& c : rewritten_cases()) {
    EXPECT_EQ(zarn_test::explained_sql(db_, c.held), zarn_test::explained_sql(db_, c.plain)) << c.held;
  }
}

// The column names of a statement's result, or its error.
std::vector<std::string> column_names(zarn_db* db, const char* cypher) {
  char* err = nullptr;
  zarn_table* table = nullptr;
  if (zarn_exec_one(db, cypher, &table, &err) != ZARN_OK) return {"error: " + zarn_test::take(err)};
  std::vector<std::string> names;
  for (std::size_t c = 0; c < zarn_table_column_count(table); ++c) {
    const char* name = nullptr;
    std::size_t len = 0;
    if (zarn_table_column_name(table, c, &name, &len) == ZARN_OK) names.emplace_back(name, len);
  }
  zarn_table_close(table);
  return names;
}

// A path unwound from a literal is read as the path variable, yet the
// columns keep the names written; where the unwound variable cannot simply
// stand for the path (a comprehension binding the path's name, an alias
// taking it, RETURN *, a write before the read, a WITH passing it on, reads
// that fail for a value holding a path, with or without rows), the answers
// stay those of the value.
TEST_P(HeldPathReadsTest, AnUnwoundPathKeepsItsNamesAndRows) {
  const zarn_test::EnvScope route(zarn_test::kReadFastPathSwitch, GetParam());
  EXPECT_EQ(column_names(db_, "MATCH p = (:A)-->() UNWIND [[p][0]] AS q RETURN q, nodes(q), length(q) AS l"),
            (std::vector<std::string>{"q", "nodes(q)", "l"}));
  EXPECT_EQ(column_names(db_, "MATCH p = (:A)-->() RETURN head([p]), [p][0] AS h"),
            (std::vector<std::string>{"head([p])", "h"}));
  const HeldPathCase kept_apart[] = {
      {"MATCH p = (:A)-->() UNWIND [p] AS q RETURN [p IN nodes(q) | p.k] AS ks",
       "MATCH p = (:A)-->() RETURN [x IN nodes(p) | x.k] AS ks"},
      {"MATCH p = (:A)-->() UNWIND [p] AS q RETURN nodes(q) AS p", "MATCH p = (:A)-->() RETURN nodes(p) AS p"},
      {"MATCH p = (:A)-->() UNWIND [p] AS q RETURN *", "MATCH p = (:A)-->() RETURN p, p AS q"},
      {"MATCH p = (:A)-->() UNWIND [p] AS q WITH nodes(q) AS q RETURN size(q) AS n",
       "MATCH p = (:A)-->() RETURN size(nodes(p)) AS n"},
      {"MATCH p = (:A)-->() UNWIND [p] AS q WITH q RETURN length(q) AS n", "MATCH p = (:A)-->() RETURN length(p) AS n"},
      {"MATCH p = (:A)-->() UNWIND [p] AS q RETURN size(q) AS n", "MATCH p = (:A)-->() WITH [p][0] AS q RETURN size(q) AS n"},
      {"MATCH p = (:Z)-->() UNWIND [p] AS q RETURN size(q) AS n", "MATCH (z:Z) RETURN z"},
      {"MATCH p = (:A)-->() RETURN head([p]) AS h ORDER BY h.k", "MATCH p = (:A)-->() WITH [p][0] AS h RETURN h.k"},
      {"MATCH p = (a:A)-->() UNWIND [p] AS q SET a.seen = length(q) RETURN a.seen AS s, length(q) AS l",
       "MATCH p = (a:A)-->() SET a.seen = length(p) RETURN a.seen AS s, length(p) AS l"},
  };
  for (const HeldPathCase& c : kept_apart) {
    EXPECT_EQ(zarn_test::sorted_rows(db_, c.held), zarn_test::sorted_rows(db_, c.plain)) << c.held;
  }
}

INSTANTIATE_TEST_SUITE_P(BothReadRoutes, HeldPathReadsTest, ::testing::Values("1", "0"));

}  // namespace held_path_reads_test
