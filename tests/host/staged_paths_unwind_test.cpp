// Paths and UNWIND in statements that write (the staged planner): named
// paths inside unwound list literals, paths grouped, counted and collected,
// paths carried across WITH, UNWIND over lists read from the graph, carried
// row fields whose names the binds columns use for other things, and one
// variable carried under two aliases.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memory_db_test.h"

namespace staged_paths_unwind_test {

using Cells = std::vector<std::string>;

struct QueryCase {
  const char* name;
  const char* query;
  Cells expected;
};

std::string case_name(const ::testing::TestParamInfo<QueryCase>& info) { return info.param.name; }

// Two one-step paths (a:A {k: 1})-[:R]->(:B {k: 2}) and (:A {k: 3})-[:R]->(:B {k: 4}).
constexpr const char* kTwoPaths = "CREATE (:A {k: 1})-[:R]->(:B {k: 2}), (:A {k: 3})-[:R]->(:B {k: 4})";

const std::string kPath1 =
    "[{\"identity\":1,\"labels\":[\"A\"],\"properties\":{\"k\":1},\"elementId\":\"1\"},"
    "{\"identity\":1,\"start\":1,\"end\":2,\"type\":\"R\",\"properties\":{},\"elementId\":\"1\"},"
    "{\"identity\":2,\"labels\":[\"B\"],\"properties\":{\"k\":2},\"elementId\":\"2\"}]";
const std::string kPath2 =
    "[{\"identity\":3,\"labels\":[\"A\"],\"properties\":{\"k\":3},\"elementId\":\"3\"},"
    "{\"identity\":2,\"start\":3,\"end\":4,\"type\":\"R\",\"properties\":{},\"elementId\":\"2\"},"
    "{\"identity\":4,\"labels\":[\"B\"],\"properties\":{\"k\":4},\"elementId\":\"4\"}]";

class StagedPathsUnwindTest : public zarn_test::MemoryDbTest, public ::testing::WithParamInterface<QueryCase> {};

TEST_P(StagedPathsUnwindTest, GivesTheRows) {
  ASSERT_EQ(run(kTwoPaths), "ok");
  EXPECT_EQ(cells(GetParam().query), GetParam().expected);
}

// A path in an unwound list literal stays the path of its own row, beside
// the other values, through RETURN, WITH, DISTINCT and aggregates.
INSTANTIATE_TEST_SUITE_P(
    PathsInListLiterals, StagedPathsUnwindTest,
    ::testing::Values(
        QueryCase{"ReturnedBesideOtherValues",
                  "MATCH p = (a:A {k: 1})-[:R]->() UNWIND [p, 1] AS x CREATE (:Seen) RETURN x",
                  {"json:" + kPath1, "int:1"}},
        QueryCase{"OrderedAmongOtherValues",
                  "MATCH p = (a:A {k: 1})-[:R]->() UNWIND ['t', p, a] AS x CREATE (:Seen) RETURN x ORDER BY x",
                  {"json:{\"identity\":1,\"labels\":[\"A\"],\"properties\":{\"k\":1},\"elementId\":\"1\"}",
                   "json:" + kPath1, "text:t"}},
        QueryCase{"CarriedByWithOrderAndLimit",
                  "MATCH p = (a:A {k: 1})-[:R]->() UNWIND [2, p] AS x CREATE (:Seen) "
                  "WITH x ORDER BY x LIMIT 1 RETURN x",
                  {"json:" + kPath1}},
        QueryCase{"DistinctKeepsPathsOfDifferentRows",
                  "MATCH p = (a:A)-[:R]->() UNWIND [p] AS x CREATE (:Seen) RETURN DISTINCT x ORDER BY x",
                  {"json:" + kPath1, "json:" + kPath2}},
        QueryCase{"WithDistinctKeepsPathsOfDifferentRows",
                  "MATCH p = (a:A)-[:R]->() UNWIND [p, p] AS x CREATE (:Seen) WITH DISTINCT x RETURN count(*)",
                  {"int:2"}},
        QueryCase{"GroupedByPath",
                  "MATCH p = (a:A)-[:R]->() UNWIND [p, p] AS x CREATE (:Seen) RETURN x, count(*) ORDER BY x",
                  {"json:" + kPath1, "int:2", "json:" + kPath2, "int:2"}},
        QueryCase{"Collected",
                  "MATCH p = (a:A {k: 3})-[:R]->() UNWIND [p] AS x CREATE (:Seen) RETURN collect(x)",
                  {"json:[" + kPath2 + "]"}}),
    case_name);

// Path variables of the block as grouping keys and aggregate arguments, and
// carried across a grouping WITH.
INSTANTIATE_TEST_SUITE_P(
    PathsGrouped, StagedPathsUnwindTest,
    ::testing::Values(
        QueryCase{"ReturnPathAndCount",
                  "MATCH p = (a:A)-[:R]->() CREATE (:Seen) RETURN p, count(*) ORDER BY p",
                  {"json:" + kPath1, "int:1", "json:" + kPath2, "int:1"}},
        QueryCase{"GroupByPathParts",
                  "MATCH p = (a:A)-[:R]->() CREATE (:Seen) RETURN length(p) AS l, size(nodes(p)) AS s, count(*)",
                  {"int:1", "int:2", "int:2"}},
        QueryCase{"WithPathAndCountCarriesThePath",
                  "MATCH p = (a:A {k: 3})-[:R]->() CREATE (:Seen) WITH p, count(*) AS c "
                  "MATCH (x:B {k: 2}) RETURN p, c, x.k",
                  {"json:" + kPath2, "int:1", "int:2"}},
        QueryCase{"CountAndCollectPaths",
                  "MATCH p = (a:A {k: 1})-[:R]->() CREATE (:Seen) RETURN count(p), collect(p)",
                  {"int:1", "json:[" + kPath1 + "]"}},
        QueryCase{"CollectedPathsCarried",
                  "MATCH p = (a:A {k: 1})-[:R]->() CREATE (:Seen) WITH collect(p) AS ps RETURN ps",
                  {"json:[" + kPath1 + "]"}}),
    case_name);

// UNWIND over lists read from the graph while the block writes.
INSTANTIATE_TEST_SUITE_P(
    GraphListsUnwound, StagedPathsUnwindTest,
    ::testing::Values(
        QueryCase{"Labels", "MATCH (n:A {k: 1}) SET n:L WITH n UNWIND labels(n) AS l RETURN l", {"text:A", "text:L"}},
        QueryCase{"NodeKeys", "MATCH (n:A {k: 1}) SET n.z = 0 WITH n UNWIND keys(n) AS k RETURN k", {"text:k", "text:z"}},
        QueryCase{"RelationshipKeys", "MATCH (:A {k: 1})-[r:R]->() SET r.w = 1 WITH r UNWIND keys(r) AS k RETURN k",
                  {"text:w"}},
        QueryCase{"ValuesOfTheRow",
                  "MATCH (a:A {k: 1})-[r:R]->(b) UNWIND [a.k, type(r), endNode(r).k, b.missing] AS x "
                  "CREATE (:Seen) RETURN x",
                  {"int:1", "text:R", "int:2", "null"}},
        QueryCase{"PathNodes",
                  "MATCH p = (:A {k: 3})-[:R]->() UNWIND nodes(p) AS x CREATE (:Seen) RETURN x.k", {"int:3", "int:4"}}),
    case_name);

// Fields of unwound values: a map's members, and the properties of nodes
// and relationships whether the row holds them as references or as values
// a WITH handed over.
INSTANTIATE_TEST_SUITE_P(
    UnwoundValueFields, StagedPathsUnwindTest,
    ::testing::Values(
        QueryCase{"OfPathNodes", "MATCH p = (:A {k: 1})-[:R]->() UNWIND nodes(p) AS x CREATE (:Seen) RETURN x.k",
                  {"int:1", "int:2"}},
        QueryCase{"OfPathNodesAfterWith",
                  "MATCH p = (:A {k: 1})-[:R]->() UNWIND nodes(p) AS x CREATE (:Seen) WITH x RETURN x.k",
                  {"int:1", "int:2"}},
        QueryCase{"OfMixedList",
                  "MATCH (a:A {k: 1})-[r:R]->() SET r.w = 5 WITH a, r UNWIND [a, r, {k: 7}] AS x RETURN x.k, x.w",
                  {"int:1", "null", "null", "int:5", "int:7", "null"}},
        QueryCase{"OfListElementsCarried",
                  "MATCH (a:A {k: 3}) WITH [a, {k: 8}] AS l CREATE (:Seen) WITH l UNWIND l AS x RETURN x.k",
                  {"int:3", "int:8"}}),
    case_name);

// An UNWIND written before a MATCH filters the MATCH by the fields of its
// own rows, even when the MATCH's rows are found first; an unwound node
// the MATCH binds again keeps the MATCH's id.
TEST_F(StagedPathsUnwindTest, FieldsOfAnUnwindBeforeAMatch) {
  ASSERT_EQ(run(kTwoPaths), "ok");
  EXPECT_EQ(cells("UNWIND [{k: 3, id: 'x'}, {k: 9, id: 'y'}] AS row MATCH (a:A {k: row.k}) "
                  "MERGE (e:E {id: row.id}) RETURN a.k, e.id"),
            (Cells{"int:3", "text:x"}));
  EXPECT_EQ(cells("MATCH (a:A {k: 1})-[:R]->(b) WITH a, collect(b) AS bs UNWIND bs AS b2 "
                  "MATCH (a)-[:R]->(b2) CREATE (:Seen) RETURN b2.k"),
            (Cells{"int:2"}));
}

// Map keys named like the binds table's own columns ("{alias}__value",
// "{alias}__id") are read as the map's members in every stage.
INSTANTIATE_TEST_SUITE_P(
    ReservedFieldNames, StagedPathsUnwindTest,
    ::testing::Values(
        QueryCase{"ReturnedBesideAMatch",
                  "UNWIND [{id: 1, value: 5}] AS m MATCH (a:A {k: 1}) CREATE (:Seen) RETURN m.id, m.value, m",
                  {"int:1", "int:5", "json:{\"id\":1,\"value\":5}"}},
        QueryCase{"FilteredAfterWith",
                  "UNWIND [{value: 5}, {value: 6}] AS m CREATE (:Seen) WITH m WHERE m.value > 5 RETURN m.value",
                  {"int:6"}},
        QueryCase{"Written",
                  "UNWIND [{id: 'i', value: 'v'}] AS m CREATE (s:Seen {a: m.id, b: m.value}) RETURN s.a, s.b",
                  {"text:i", "text:v"}},
        QueryCase{"CarriedMapAfterWith",
                  "MATCH (a:A {k: 1}) WITH {value: 3, id: 4} AS m, a CREATE (:Seen) WITH m, a "
                  "MATCH (b:B {k: 2}) RETURN m.value, m.id, b.k",
                  {"int:3", "int:4", "int:2"}},
        QueryCase{"GroupedByAField",
                  "UNWIND [{value: 1}, {value: 1}, {value: 2}] AS m CREATE (:Seen) RETURN m.value, count(*)",
                  {"int:1", "int:2", "int:2", "int:1"}}),
    case_name);

// One node or relationship carried under two aliases keeps both.
INSTANTIATE_TEST_SUITE_P(
    TwoAliasesOfOneVariable, StagedPathsUnwindTest,
    ::testing::Values(
        QueryCase{"Node", "MATCH (n:A {k: 1}) CREATE (:Seen) WITH n AS a, n AS b RETURN a.k, b.k", {"int:1", "int:1"}},
        QueryCase{"RelationshipBetweenOthers",
                  "MATCH (n:A {k: 3})-[r:R]->(m) SET r.w = 6 WITH r AS x, m, n, r AS y "
                  "RETURN x.w, y.w, m.k, n.k",
                  {"int:6", "int:6", "int:4", "int:3"}},
        QueryCase{"MatchedAgain",
                  "MATCH (n:A {k: 1}) CREATE (:Seen) WITH n AS a, n AS b MATCH (a)-[:R]->(c) RETURN b.k, c.k",
                  {"int:1", "int:2"}}),
    case_name);

TEST_F(StagedPathsUnwindTest, PropertyListDrivesCreate) {
  ASSERT_EQ(run("CREATE (:N {list: [1, 2]}), (:N {list: ['x']}), (:N)"), "ok");
  ASSERT_EQ(run("MATCH (n:N) UNWIND n.list AS x CREATE (:X {v: x})"), "ok");
  EXPECT_EQ(cells("MATCH (x:X) RETURN x.v ORDER BY x.v"), (Cells{"text:x", "int:1", "int:2"}));
}

}  // namespace staged_paths_unwind_test
