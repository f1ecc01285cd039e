// SHOW CURRENT GRAPH SHAPE end to end: the default and yielded columns, the
// counter rows the writes keep (labels, relationship label pairs, property
// presence and observed types), the WHERE / RETURN pipeline, and the
// refusals (unknown yield column, a schema without graph-shape counters).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bulk_write_switch.h"
#include "memory_db_test.h"
#include "old_schema_fixtures.h"
#include "raw_sqlite.h"

namespace graph_shape_show_test {

using zarn_test::MemoryDbTest;

using zarn_test::named_cells;

// One query with its whole expected answer as a flat list. With k columns, the first k entries are
// the headers and each later group of k is a row, so a list holding headers alone means the query
// succeeds with no rows.
struct ShowCase {
  const char* query;
  std::vector<std::string> cells;  // column names, then rows; or {"error: ..."}
};

class GraphShapeShowTest : public MemoryDbTest {
 protected:
  // Compares the complete list, so row order counts even for queries without ORDER BY. It uses
  // EXPECT, so one mismatch is reported with its query text and the remaining cases still run on
  // the same graph.
  void expect_cases(const std::vector<ShowCase>& cases) {
    for (const ShowCase& c : cases) EXPECT_EQ(named_cells(db_, c.query), c.cells) << c.query;
  }
};

// The second query filters on owner_count without returning it: a yielded column can serve WHERE
// and then vanish from the result, leaving k as the single header.
TEST_F(GraphShapeShowTest, EmptyGraphHasTheDefaultColumnsAndNoRows) {
  expect_cases({
      {"SHOW CURRENT GRAPH SHAPE",
       {"column:element_kind", "column:element_name", "column:property_name", "column:observed_type",
        "column:owner_count", "column:present_count", "column:missing_count"}},
      {"SHOW CURRENT GRAPH SHAPE YIELD element_kind AS k, owner_count WHERE owner_count > 0 RETURN k",
       {"column:k"}},
  });
  // The graph is empty, so every entry here is a header and the size equals the number of columns.
  // A single row would add 18 more entries.
  const std::vector<std::string> all = named_cells(db_, "SHOW CURRENT GRAPH SHAPE YIELD *");
  // Must stay an ASSERT: front() and back() below are undefined on an empty vector.
  ASSERT_EQ(all.size(), 18u);
  EXPECT_EQ(all.front(), "column:surface");
  EXPECT_EQ(all.back(), "column:tag");
}

// Yield names are matched by exact case, as Element_Kind differs from a real column in nothing
// else. The message lists the same 18 names that YIELD * counts in the empty-graph test, so a new
// column changes both expectations.
TEST_F(GraphShapeShowTest, UnknownYieldColumnIsRefusedWithTheColumnList) {
  expect_cases({
      {"SHOW CURRENT GRAPH SHAPE YIELD Element_Kind",
       {"error: Invalid query: unknown SHOW CURRENT GRAPH SHAPE yield column 'Element_Kind'; available columns are: "
        "surface, element_kind, element_name, source_label, target_label, property_name, declared_type, "
        "observed_type, required, unique, key, owner_count, present_count, missing_count, status, detail, "
        "storage_class, tag"}},
  });
}

// The WHERE of SHOW runs as the WHERE of a WITH: a name it does not know is
// the query's fault, on both read routes, as in any WITH ... WHERE.
TEST_F(GraphShapeShowTest, UndefinedNameInWhereIsAnInvalidQuery) {
  // Gives the valid queries below a row to find. The node also produces a node_property row for p,
  // which is why the last case filters on 'node' and counts 1, not 2.
  ASSERT_EQ(run("CREATE (:A {p: 1})"), "ok");
  for (const char* route : {"1", "0"}) {
    zarn_test::SwitchScope read_route(route, zarn_test::kReadFastPathSwitch);
    // The plain WITH queries are the yardstick: the same undefined name must give the same error
    // there as in SHOW. The last two cases check that names introduced by AS remain visible to
    // WHERE.
    expect_cases({
        {"SHOW CURRENT GRAPH SHAPE YIELD element_kind WHERE nope = 1 RETURN element_kind",
         {"error: Invalid query: undefined variable 'nope'"}},
        {"SHOW CURRENT GRAPH SHAPE YIELD element_kind WHERE element_kind = 'node' AND size(nope) > 0",
         {"error: Invalid query: undefined variable 'nope'"}},
        {"UNWIND [1] AS x WITH x WHERE nope = 1 RETURN x", {"error: Invalid query: undefined variable 'nope'"}},
        {"MATCH (a:A) WITH a.p AS p WHERE p = nope RETURN p", {"error: Invalid query: undefined variable 'nope'"}},
        {"MATCH (a:A) WITH a AS b WHERE b.p = 1 RETURN b.p AS p", {"column:p", "int:1"}},
        {"SHOW CURRENT GRAPH SHAPE YIELD element_kind AS k WHERE k = 'node' RETURN count(*) AS n",
         {"column:n", "int:1"}},
    });
  }
}

TEST_F(GraphShapeShowTest, CountersOfNodesRelationshipsAndProperties) {
  // Six nodes carry P, counting the :Q:P node, which counts once under each of its labels. So tags
  // is missing on five of the six P nodes but on none of the one Q node, which makes it required
  // for Q alone.
  ASSERT_EQ(run("CREATE (a:P {name: 'a'}), (b:P {name: 'b'}), (:P), (:P), (:P), (:Q:P {tags: ['x', 'y']}), ()"), "ok");
  // The target q has both P and Q, so each relationship counts under P to P and under P to Q. Two
  // relationships thus give two rows with owner_count 2, and w, set on one of them, is present
  // once and missing once in both rows.
  ASSERT_EQ(run("MATCH (a:P {name: 'a'}), (q:Q) CREATE (a)-[:R {w: 1}]->(q), (a)-[:R]->(q)"), "ok");
  expect_cases({
      // An unlabelled node counts under no name, sorted first.
      {"SHOW CURRENT GRAPH SHAPE YIELD element_kind, element_name, owner_count",
       {"column:element_kind", "column:element_name", "column:owner_count",
        "text:node", "null", "int:1",
        "text:node", "text:P", "int:6",
        "text:node", "text:Q", "int:1",
        "text:relationship", "text:R", "int:2",
        "text:relationship", "text:R", "int:2",
        "text:node_property", "text:P", "int:6",
        "text:node_property", "text:P", "int:6",
        "text:node_property", "text:Q", "int:1",
        "text:relationship_property", "text:R", "int:2",
        "text:relationship_property", "text:R", "int:2"}},
      // Present on two of six P nodes: not required, four missing; a list of
      // strings is observed as such.
      {"SHOW CURRENT GRAPH SHAPE YIELD element_kind, element_name, source_label, target_label, property_name, "
       "observed_type, required, present_count, missing_count, storage_class, tag WHERE element_kind <> 'node' "
       "RETURN element_name, source_label, target_label, property_name, observed_type, required, present_count, "
       "missing_count, storage_class, tag",
       {"column:element_name", "column:source_label", "column:target_label", "column:property_name",
        "column:observed_type", "column:required", "column:present_count", "column:missing_count",
        "column:storage_class", "column:tag",
        "text:R", "text:P", "text:P", "null", "null", "null", "null", "null", "null", "null",
        "text:R", "text:P", "text:Q", "null", "null", "null", "null", "null", "null", "null",
        "text:P", "null", "null", "text:name", "text:STRING", "bool:false", "int:2", "int:4", "text:text", "null",
        "text:P", "null", "null", "text:tags", "text:LIST<STRING>", "bool:false", "int:1", "int:5", "text:blob",
        "text:31",
        "text:Q", "null", "null", "text:tags", "text:LIST<STRING>", "bool:true", "int:1", "int:0", "text:blob",
        "text:31",
        "text:R", "text:P", "text:P", "text:w", "text:INTEGER", "bool:false", "int:1", "int:1", "text:integer",
        "null",
        "text:R", "text:P", "text:Q", "text:w", "text:INTEGER", "bool:false", "int:1", "int:1", "text:integer",
        "null"}},
  });
}

// Each type has its own present_count, but required looks at the property over all types: 2 + 1 +
// 1 covers the four N nodes, so every row says true although none reaches 4 alone. BOOLEAN and
// STRING tie at 1, and the second sort key fixes their order.
TEST_F(GraphShapeShowTest, ValuesOfTwoTypesGiveTwoRows) {
  ASSERT_EQ(run("CREATE (:N {v: 'x'}), (:N {v: 2}), (:N {v: 3}), (:N {v: true})"), "ok");
  expect_cases({
      {"SHOW CURRENT GRAPH SHAPE YIELD property_name, observed_type, present_count, required "
       "WHERE property_name = 'v' RETURN observed_type, present_count, required ORDER BY present_count DESC, "
       "observed_type",
       {"column:observed_type", "column:present_count", "column:required",
        "text:INTEGER", "int:2", "bool:true",
        "text:BOOLEAN", "int:1", "bool:true",
        "text:STRING", "int:1", "bool:true"}},
  });
}

TEST_F(GraphShapeShowTest, ReturnPartProjectsFiltersAndPages) {
  // Yields three node rows (A 2, B 1, C 1) and one node_property row for C.k. Descending names run
  // C, B, A, so SKIP 1 LIMIT 1 leaves B; the node total is 2 + 1 + 1 = 4; DISTINCT folds the four
  // rows into two kinds.
  ASSERT_EQ(run("CREATE (:A), (:A), (:B), (:C {k: 1})"), "ok");
  expect_cases({
      // One shape column under two names; aggregates and paging in RETURN.
      {"SHOW CURRENT GRAPH SHAPE YIELD element_kind AS k, element_kind AS k2, element_name "
       "WHERE k = 'node' RETURN k2, element_name ORDER BY element_name DESC SKIP 1 LIMIT 1",
       {"column:k2", "column:element_name", "text:node", "text:B"}},
      {"SHOW CURRENT GRAPH SHAPE YIELD element_kind AS k, owner_count RETURN k, sum(owner_count) AS total "
       "ORDER BY k",
       {"column:k", "column:total", "text:node", "int:4", "text:node_property", "int:1"}},
      {"SHOW CURRENT GRAPH SHAPE YIELD element_kind AS k RETURN DISTINCT k ORDER BY k",
       {"column:k", "text:node", "text:node_property"}},
      {"SHOW CURRENT GRAPH SHAPE YIELD element_kind AS k, element_name AS name WHERE name STARTS WITH 'B'",
       {"column:k", "column:name", "text:node", "text:B"}},
  });
}

TEST_F(GraphShapeShowTest, CountersFollowDeletes) {
  ASSERT_EQ(run("CREATE (:A {x: 1})-[:R]->(:B), (:A)"), "ok");
  // Takes A from 2 to 1 and removes the last R relationship and the last x property. Their rows
  // must disappear altogether instead of staying with a count of zero.
  ASSERT_EQ(run("MATCH (a:A {x: 1}) DETACH DELETE a"), "ok");
  expect_cases({
      {"SHOW CURRENT GRAPH SHAPE YIELD element_kind, element_name, owner_count",
       {"column:element_kind", "column:element_name", "column:owner_count", "text:node", "text:A", "int:1",
        "text:node", "text:B", "int:1"}},
  });
}

// A plain TEST without the fixture, because each case opens a database file built at its own
// schema version. The version 4 file still has to open; it is the SHOW statement that is refused.
TEST(GraphShapeShowSchema, NeedsTheGraphShapeCounters) {
  struct VersionCase {
    int version;
    std::vector<std::string> cells;
  };
  const std::vector<VersionCase> cases{
      {4,
       {"error: Invalid query: SHOW CURRENT GRAPH SHAPE requires Zarn database schema version 5; current database "
        "schema version is 4. Run MIGRATE DATABASE to upgrade before introspecting graph shape."}},
      {5,
       {"column:element_kind", "column:element_name", "column:owner_count", "text:node", "null", "int:1",
        "text:node", "text:Admin", "int:1", "text:node", "text:Person", "int:2"}},
  };
  for (const VersionCase& c : cases) {
    // Names the schema version in any failure below, since both passes share the same assertions.
    SCOPED_TRACE(c.version);
    // A new directory for each pass keeps the versions apart. Declared first, it is destroyed
    // after the other locals of the pass.
    zarn_test::ScratchDir dir;
    const std::string path = dir.file("graph.db");
    zarn_test::build_schema_fixture(path, c.version);
    {
      // The inner block destroys this raw connection before zarn_open opens the same file.
      zarn_test::RawDb raw(path);  // the fixture's graph: 1 unlabelled node, 2 Person, 1 Admin
      // Label id 0 stands for nodes without a label and comes back as a null name. Ids 1 and 2 are
      // Person and Admin, yet Admin is expected first: rows are sorted by label name, not by id.
      // OR REPLACE lets the insert overwrite a conflicting counter row.
      raw.exec("INSERT OR REPLACE INTO graph_shape_node_scope(label_id, owner_count) VALUES (0, 1), (1, 2), (2, 1);");
    }
    zarn_db* db = nullptr;
    char* err = nullptr;
    ASSERT_EQ(zarn_open(path.c_str(), &db, &err), ZARN_OK) << zarn_test::take(err);
    // An EXPECT, so that a mismatch still reaches zarn_close below and the next version is tried.
    EXPECT_EQ(named_cells(db,
                          "SHOW CURRENT GRAPH SHAPE YIELD element_kind, element_name, owner_count "
                          "WHERE element_kind = 'node' RETURN element_kind, element_name, owner_count"),
              c.cells);
    zarn_close(db);
  }
}

}  // namespace graph_shape_show_test
