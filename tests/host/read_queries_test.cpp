// Read-only Cypher end to end: RETURN without MATCH and single MATCH reads
// over a graph written with raw SQL, as a host sees them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "raw_sqlite.h"
#include "owned_text.h"
#include "table_cells.h"
#include "zarn.h"

namespace {

using zarn_test::RawDb;
using zarn_test::ScratchDir;
using zarn_test::table_cells;

// The rows come back in a buffer the library allocated, so they are copied into a string before
// the buffer is released. A failure is returned as text, which lets a test compare it like any
// other result. The table stays open, and closing it is left to the caller.
std::string json_rows_of(zarn_table* table) {
  char* err = nullptr;
  uint8_t* ptr = nullptr;
  size_t len = 0;
  if (zarn_table_json_rows_malloc(table, 1, &ptr, &len, &err) != ZARN_OK) return "error: " + zarn_test::take(err);
  // Built from pointer and length, so the text need not end in a zero byte. The copy has to come
  // before zarn_free, which takes the same length.
  std::string out(reinterpret_cast<const char*>(ptr), len);
  zarn_free(ptr, len);
  return out;
}

// The one table of the statement as JSON rows, or "error: <message>".
std::string query_json(zarn_db* db, const char* cypher) {
  char* err = nullptr;
  zarn_table* table = nullptr;
  if (zarn_exec_one(db, cypher, &table, &err) != ZARN_OK) return "error: " + zarn_test::take(err);
  std::string out = json_rows_of(table);
  zarn_table_close(table);
  return out;
}

// Column names, then every row's cells.
std::vector<std::string> header_and_cells(zarn_db* db, const char* cypher) {
  char* err = nullptr;
  zarn_table* table = nullptr;
  if (zarn_exec_one(db, cypher, &table, &err) != ZARN_OK) return {"error: " + zarn_test::take(err)};
  std::vector<std::string> out;
  const size_t width = zarn_table_column_count(table);
  std::string header;
  for (size_t i = 0; i < width; ++i) {
    const char* name = nullptr;
    size_t len = 0;
    EXPECT_EQ(zarn_table_column_name(table, i, &name, &len), ZARN_OK);
    // The separator goes before each name but the first, so three columns give "a|r|b.name" with
    // no trailing bar.
    header += (i ? "|" : "") + std::string(name, len);
  }
  out.push_back(header);
  // The vector table_cells returns lives until the loop ends, so its strings can be moved out
  // rather than copied.
  for (std::string& cell : table_cells(table)) out.push_back(std::move(cell));
  zarn_table_close(table);
  return out;
}

// Uses EXPECT_EQ because a fatal ASSERT_EQ cannot stand in a function that returns a value. A
// failed open is therefore recorded and the test runs on with whatever handle was set. The message
// is taken from err only when the check fails.
zarn_db* open_or_fail(const std::string& path) {
  zarn_db* db = nullptr;
  char* err = nullptr;
  EXPECT_EQ(zarn_open(path.c_str(), &db, &err), ZARN_OK) << zarn_test::take(err);
  return db;
}

TEST(ReturnOnlyQueries, ComputeOneRowWithoutAGraph) {
  zarn_db* db = open_or_fail(":memory:");
  struct Case {
    const char* cypher;
    // The whole text query_json should return, so an expected failure is written here too, with
    // its "error: " prefix.
    const char* rows;
  };
  // In the expected text the outer brackets hold the rows, the next ones the columns of a row, and
  // further ones belong to the value: range(5,1,-2) is one row with one list, [[[5,3,1]]]. In the
  // nested comprehension x > 1 keeps 2 and 3, and adding x to each element of [x, x] gives [4,4]
  // and [6,6].
  const Case cases[] = {
      {"RETURN 1 + 2 AS x", "[[3]]"},
      {"RETURN [x IN [1,2,3] | x*10]", "[[[10,20,30]]]"},
      {"RETURN range(5,1,-2)", "[[[5,3,1]]]"},
      {"RETURN [x IN [{a: 1}, {value: 5}] | coalesce(x.a, x.value)] AS l", "[[[1,5]]]"},
      {"RETURN all(x IN [false, null] WHERE x) AS a, single(x IN [true, null] WHERE x) AS s", "[[false,null]]"},
      {"RETURN 'a' AS k, count(*) AS c", R"([["a",1]])"},
      // Computed elements keep their type; nested comprehensions and calls
      // stay cheap however deep they go.
      {"RETURN [abs(-1), 'a' + 'b', [abs(-2)], {k: abs(-3)}] AS l", R"([[[1,"ab",[2],{"k":3}]]])"},
      {"RETURN [x IN [1, 2, 3] WHERE x > 1 | [y IN [x, x] | y + x]] AS l", "[[[[4,4],[6,6]]]]"},
      {"RETURN [x IN [x IN [x IN [x IN [x IN [x IN [x IN [x IN [x IN [x IN [1] | x] | x] | x] | x] | x] | x] | x] | x] "
       "| x] | x] AS l",
       "[[[1]]]"},
      {"RETURN size(size(size(size(size(size(size(size(size(size([])))))))))) AS s",
       "error: TypeError: size() argument must be a list or a string"},
      {"RETURN 1 AS x SKIP 1", "[]"},
      {"RETURN 1 AS x LIMIT 0", "[]"},
      {"RETURN n", "error: Invalid query: RETURN graph value requires MATCH or OPTIONAL MATCH"},
  };
  for (const Case& c : cases) EXPECT_EQ(query_json(db, c.cypher), c.rows) << c.cypher;
  zarn_close(db);
}

// Ann -KNOWS-> Bob, Ann -KNOWS-> Cid, Bob -KNOWS-> Ann (since 2020); a node
// labelled A and one labelled B, none with both.
class GraphReadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.file("g.db");
    // Opening and closing once creates the tables that the raw INSERTs below fill, as no CREATE
    // TABLE is run here.
    zarn_close(open_or_fail(path_));
    {
      RawDb raw(path_);
      // A node gets its labels through its label group: nodes 1 to 3 use group 2 (Person), node 4
      // group 3 (A) and node 5 group 4 (B). Nodes 4 and 5 have no properties, which the tests for
      // null names rely on.
      raw.exec(R"sql(
        INSERT INTO key_dict (id, name) VALUES (1, 'name'), (2, 'since');
        INSERT INTO label_type (id, type) VALUES (1, 'Person'), (2, 'A'), (3, 'B');
        INSERT INTO label_group (id, signature, labels_json)
          VALUES (2, '1', '["Person"]'), (3, '2', '["A"]'), (4, '3', '["B"]');
        INSERT INTO label_group_member (group_id, type_id, ordinal) VALUES (2, 1, 0), (3, 2, 0), (4, 3, 0);
        INSERT INTO node (id, label_group_id) VALUES (1, 2), (2, 2), (3, 2), (4, 3), (5, 4);
        INSERT INTO node_property (node_id, key_id, value) VALUES (1, 1, 'Ann'), (2, 1, 'Bob'), (3, 1, 'Cid');
        INSERT INTO edge_type (id, type) VALUES (1, 'KNOWS');
        INSERT INTO edge (id, from_node, to_node, type_id) VALUES (1, 1, 2, 1), (2, 1, 3, 1), (3, 2, 1, 1);
        INSERT INTO edge_property (edge_id, key_id, value) VALUES (3, 2, 2020);
      )sql");
    }
    db_ = open_or_fail(path_);
  }
  void TearDown() override { zarn_close(db_); }

  // TearDown runs before the members are destroyed, so the database is closed before its directory
  // object goes.
  ScratchDir dir_;
  std::string path_;
  zarn_db* db_ = nullptr;
};

// Ann -KNOWS-> Bob is relationship 1; Bob -KNOWS-> Ann (since 2020) is 3.
TEST_F(GraphReadTest, RelationshipPatternGivesEntitiesAndValuesInOrder) {
  // The three far ends sort as Ann, Bob, Cid, so LIMIT 2 keeps relationships 3 and 1 and cuts
  // relationship 2.
  const char* query = "MATCH (a:Person)-[r:KNOWS]->(b) RETURN a, r, b.name ORDER BY b.name LIMIT 2";
  EXPECT_EQ(query_json(db_, query),
            R"([[{"elementId":"2","identity":2,"labels":["Person"],"properties":{"name":"Bob"}},)"
            R"({"elementId":"3","end":1,"identity":3,"properties":{"since":2020},"start":2,"type":"KNOWS"},"Ann"],)"
            R"([{"elementId":"1","identity":1,"labels":["Person"],"properties":{"name":"Ann"}},)"
            R"({"elementId":"1","end":2,"identity":1,"properties":{},"start":1,"type":"KNOWS"},"Bob"]])");
  // The same entities as above, but cells carry a type prefix and their own key order, with
  // elementId last, where the JSON rows have sorted keys. After the header come two rows of three
  // cells in one flat list.
  const std::vector<std::string> expected = {
      "a|r|b.name",
      R"(json:{"identity":2,"labels":["Person"],"properties":{"name":"Bob"},"elementId":"2"})",
      R"(json:{"identity":3,"start":2,"end":1,"type":"KNOWS","properties":{"since":2020},"elementId":"3"})",
      "text:Ann",
      R"(json:{"identity":1,"labels":["Person"],"properties":{"name":"Ann"},"elementId":"1"})",
      R"(json:{"identity":1,"start":1,"end":2,"type":"KNOWS","properties":{},"elementId":"1"})",
      "text:Bob",
  };
  EXPECT_EQ(header_and_cells(db_, query), expected);
}

// Rows are compared as exact text, so a case that yields more than one row needs an ORDER BY.
struct GraphCase {
  const char* cypher;
  const char* rows;
};

TEST_F(GraphReadTest, GroupsLabelsAndMissingNames) {
  // Ann has two outgoing relationships and Bob one, hence the counts. A label no node has gives no
  // rows rather than an error, and the three null values of a missing property collapse into one
  // under DISTINCT.
  const GraphCase cases[] = {
      {"MATCH (a)-[:KNOWS]->(b) RETURN a.name AS a, count(*) AS c ORDER BY a", R"([["Ann",2],["Bob",1]])"},
      {"MATCH (n:A:B) RETURN n", "[]"},
      {"MATCH (n:Nobody) RETURN n", "[]"},
      {"MATCH (n:A) RETURN n", R"([[{"elementId":"4","identity":4,"labels":["A"],"properties":{}}]])"},
      {"MATCH (n:Person) RETURN DISTINCT n.missing AS m", "[[null]]"},
  };
  for (const GraphCase& c : cases) EXPECT_EQ(query_json(db_, c.cypher), c.rows) << c.cypher;
}

TEST_F(GraphReadTest, Filters) {
  // Comparing a name with 5 gives null, which drops the row without an error. The property since
  // sits on a relationship and not on a node, so b.since IS NULL keeps all three matches. Only
  // nodes 1 and 2 have outgoing relationships, so NOT EXISTS leaves 3, 4 and 5.
  const GraphCase cases[] = {
      {"MATCH (n:Person) WHERE n.name <> 'Bob' RETURN n.name AS name ORDER BY name DESC", R"([["Cid"],["Ann"]])"},
      {"MATCH (a)-[r:KNOWS]->() WHERE r.since = 2020 RETURN a.name", R"([["Bob"]])"},
      {"MATCH (a)-[:KNOWS|LIKES]->(b:Person {name: 'Cid'}) RETURN a.name", R"([["Ann"]])"},
      {"MATCH (n:Person {name: 'Ann'}) RETURN n",
       R"([[{"elementId":"1","identity":1,"labels":["Person"],"properties":{"name":"Ann"}}]])"},
      {"MATCH (n) WHERE n:A OR n:B RETURN id(n) AS id ORDER BY id", "[[4],[5]]"},
      {"MATCH (n) WHERE n.name IS NULL RETURN id(n) AS id ORDER BY id", "[[4],[5]]"},
      {"MATCH (n) WHERE n.name > 5 RETURN n", "[]"},
      {"MATCH (n:Person) WHERE n.name IN [] RETURN n", "[]"},
      {"MATCH (a)-[r:KNOWS]->(b) WHERE type(r) = 'KNOWS' AND b.since IS NULL RETURN a.name AS a ORDER BY a",
       R"([["Ann"],["Ann"],["Bob"]])"},
      {"MATCH (a)-[r:KNOWS]->(b) WHERE type(r) = 'NOSUCHTYPE' RETURN a.name", "[]"},
      {"MATCH (n) WHERE n.`a\"b` = 1 RETURN n.name", "[]"},
      {"MATCH (a) WHERE (a)-[:KNOWS]->(:Person {name: 'Cid'}) RETURN a.name", R"([["Ann"]])"},
      {"MATCH (a) WHERE NOT EXISTS { (a)-->() } RETURN id(a) AS id ORDER BY id", "[[3],[4],[5]]"},
      {"MATCH (a) WHERE (a)-[r*1..3]->() RETURN a",
       "error: Invalid query: pattern predicate variable-length relationship aliases are not supported yet"},
  };
  for (const GraphCase& c : cases) EXPECT_EQ(query_json(db_, c.cypher), c.rows) << c.cypher;
}

}  // namespace
