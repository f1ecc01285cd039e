// WHERE and inline property filters of read plans, compiled to SQL and run
// on the small graph of read_plan_fixture.h with a few typed properties
// added: candidate tables, deferred filters and their Cypher typing.

#include <gtest/gtest.h>

#include <algorithm>

#include "read_plan_fixture.h"

namespace zarn::sql::read {
namespace {

using testing::ReadPlanSql;

// Ann is 30 (an integer), Bob 41.5 (a real), the unlabelled node 6 has the
// text '35'; Cid has no age. flag: Ann true, Bob false, Cid the integer 1.
// Node 4 (:A) has the key a"b.
constexpr const char* kTypedProperties = R"sql(
INSERT INTO key_dict (id, name) VALUES (3, 'age'), (4, 'flag'), (5, 'a"b');
INSERT INTO node_property (node_id, key_id, value) VALUES
  (1, 3, 30), (2, 3, 41.5), (6, 3, '35'), (1, 4, X'01'), (2, 4, X'00'), (3, 4, 1), (4, 5, 7);
)sql";

class ReadFilters : public ReadPlanSql {
 protected:
  void SetUp() override {
    ReadPlanSql::SetUp();
    exec(kTypedProperties);
  }

  // The rows of the whole query, sorted.
  std::vector<std::string> sorted_rows(const std::string& query) {
    std::vector<std::string> out = rows(full_plan_of(query));
    std::sort(out.begin(), out.end());
    return out;
  }

  std::string query_plan(const std::string& query) {
    const std::string text = "EXPLAIN QUERY PLAN " + sql(full_plan_of(query));
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, text.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return sqlite3_errmsg(db_);
    std::string out;
    while (sqlite3_step(stmt) == SQLITE_ROW) out += reinterpret_cast<const char*>(sqlite3_column_text(stmt, 3)) + std::string("\n");
    sqlite3_finalize(stmt);
    return out;
  }
};

using Rows = std::vector<std::string>;

TEST_F(ReadFilters, ComparisonsFollowCypherTyping) {
  const std::pair<const char*, Rows> cases[] = {
      // Candidate tables of one node (keyed join, keyed seek, union).
      {"MATCH (n:Person) WHERE n.age > 30 RETURN n.name", {R"("Bob")"}},
      {"MATCH (n) WHERE n.age >= 30 AND n.age < 41 RETURN n.name", {R"("Ann")"}},
      {"MATCH (n:Person {name: 'Ann'}) RETURN n.name", {R"("Ann")"}},
      {"MATCH (n) WHERE n.name = 'Bob' OR n.age = 30 RETURN n.name", {R"("Ann")", R"("Bob")"}},
      {"MATCH (n) WHERE n.flag = true RETURN n.name", {R"("Ann")"}},
      {"MATCH (n) WHERE n.flag IN [false, true] RETURN n.name", {R"("Ann")", R"("Bob")"}},
      {"MATCH (n) WHERE n.name IN ['Cid', 'Ann'] RETURN n.name", {R"("Ann")", R"("Cid")"}},
      {"MATCH (n) WHERE n.name STARTS WITH 'B' RETURN n.name", {R"("Bob")"}},
      {"MATCH (n) WHERE n.name STARTS WITH '' RETURN n.name", {R"("Ann")", R"("Bob")", R"("Cid")"}},
      {"MATCH (n) WHERE n.name ENDS WITH 'd' OR n.name CONTAINS 'o' RETURN n.name", {R"("Bob")", R"("Cid")"}},
      {"MATCH (n) WHERE id(n) IN [1, 4] RETURN id(n)", {"1", "4"}},
      {"MATCH (n) WHERE n.`a\"b` = 7 RETURN id(n)", {"4"}},
      // Another type never compares: a text is not greater than a number,
      // and a value of another type is unequal.
      {"MATCH (n) WHERE n.name > 5 RETURN n.name", {}},
      {"MATCH (n) WHERE n.age > 5 RETURN n.name", {R"("Ann")", R"("Bob")"}},
      {"MATCH (n) WHERE n.flag <> true RETURN n.name", {R"("Bob")", R"("Cid")"}},
      {"MATCH (n) WHERE id(n) = '1' RETURN id(n)", {}},
      {"MATCH (n) WHERE n.age IN [] RETURN n.name", {}},
      // Missing keys: IS NULL finds the nodes without them.
      {"MATCH (n:Person) WHERE n.age IS NULL RETURN n.name", {R"("Cid")"}},
      {"MATCH (n) WHERE n.nokey = 1 RETURN n.name", {}},
      // Labels in WHERE.
      {"MATCH (n) WHERE n:A OR n:B RETURN id(n)", {"4", "5"}},
      {"MATCH (n) WHERE n:Person AND NOT n.name = 'Ann' RETURN n.name", {R"("Bob")", R"("Cid")"}},
  };
  for (const auto& [query, expected] : cases) EXPECT_EQ(sorted_rows(query), expected) << query;
}

TEST_F(ReadFilters, RelationshipAndGlobalFilters) {
  const std::pair<const char*, Rows> cases[] = {
      {"MATCH (a)-[r:KNOWS]->(b) WHERE type(r) = 'KNOWS' AND b.age IS NULL RETURN a.name", {R"("Ann")", R"("Bob")"}},
      {"MATCH (a)-[r:KNOWS]->(b) WHERE type(r) = 'NOSUCHTYPE' RETURN a.name", {}},
      {"MATCH (a)-[r:KNOWS]->(b) WHERE type(r) <> 'NOSUCHTYPE' AND b.name = 'Cid' RETURN a.name",
       {R"("Ann")", R"("Bob")"}},
      {"MATCH (a)-[r:KNOWS|NOPE]->(b) WHERE r.since = 2020 RETURN a.name, b.name", {R"("Ann" | "Bob")"}},
      {"MATCH (a)-[r {since: 2020}]->(b) RETURN b.name", {R"("Bob")"}},
      {"MATCH (a:Person)-[:KNOWS]->(b) WHERE a.age < b.age RETURN a.name", {R"("Ann")"}},
      {"MATCH (a:Person)-[:KNOWS]->(b) WHERE a.name = 'Cid' OR b.name = 'Cid' RETURN a.name, b.name",
       {R"("Ann" | "Cid")", R"("Bob" | "Cid")", R"("Cid" | "Ann")"}},
      // Pattern predicates: correlated subqueries, walks that avoid reusing a relationship.
      {"MATCH (a:Person) WHERE (a)-[:KNOWS]->(:Person {name: 'Cid'}) RETURN a.name", {R"("Ann")", R"("Bob")"}},
      {"MATCH (a:Person) WHERE NOT (a)<-[:KNOWS]-() RETURN a.name", {}},
      {"MATCH (a) WHERE (a)-[:KNOWS*2..2]->(a) RETURN a.name", {R"("Ann")", R"("Cid")"}},
      // Two filtered nodes of one part: one drives, the other is deferred.
      {"MATCH (a {name: 'Ann'})-[:KNOWS]->(b {name: 'Cid'}) RETURN a, b.name",
       {R"({"identity":1,"labels":["Person"],"properties":{"age":30,"flag":true,"name":"Ann"},"elementId":"1"} | "Cid")"}},
  };
  for (const auto& [query, expected] : cases) EXPECT_EQ(sorted_rows(query), expected) << query;
}

TEST_F(ReadFilters, EmptyListsNeverReachSqlite) {
  for (const char* query : {"MATCH (n) WHERE n.age IN [] RETURN n.name", "MATCH (n) WHERE id(n) IN [] RETURN n.name",
                            "MATCH (n) WHERE n.age IN [] OR n:A RETURN n.name"}) {
    const std::string text = sql(full_plan_of(query));
    EXPECT_EQ(text.find("IN ()"), std::string::npos) << text;
  }
}

TEST_F(ReadFilters, KeysCreatedAfterPlanningStillRead) {
  const std::string text = sql(full_plan_of("MATCH (n) WHERE n.later = 1 RETURN id(n)"));
  EXPECT_NE(text.find("(SELECT id FROM key_dict WHERE name = 'later')"), std::string::npos) << text;
  exec("INSERT INTO key_dict (id, name) VALUES (9, 'later'); INSERT INTO node_property VALUES (5, 9, 1);");
  EXPECT_EQ(query(text), "5");
}

TEST_F(ReadFilters, PropertyTestsUseTheKeyIndexes) {
  EXPECT_NE(query_plan("MATCH (n:Person) WHERE n.age > 30 RETURN n.name").find("idx_np_key_num"), std::string::npos);
  EXPECT_NE(query_plan("MATCH (n:Person {name: 'Ann'}) RETURN n.name").find("idx_np_key_txt12"), std::string::npos);
  exec(R"sql(
    CREATE INDEX idx_name_eq ON node_property (value, node_id) WHERE key_id = 1 AND typeof(value) = 'text';
    INSERT INTO zarn_index_meta (kind, key_id, index_name) VALUES ('np_txt_full_eq', 1, 'idx_name_eq');
  )sql");
  EXPECT_NE(query_plan("MATCH (n:Person {name: 'Ann'}) RETURN n.name").find("idx_name_eq"), std::string::npos);
  EXPECT_EQ(sorted_rows("MATCH (n:Person {name: 'Ann'}) RETURN n.name"), Rows{R"("Ann")"});
}

}  // namespace
}  // namespace zarn::sql::read
