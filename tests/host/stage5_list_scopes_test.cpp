// WITH paging followed by WHERE, list comprehensions and their column
// names, and lists built from paths and graph values inside UNWIND, end to
// end on both routes: each read-only query also runs behind a write
// (`CREATE (:T) WITH 1 AS one ...`), which takes the staged route.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memory_db_test.h"

namespace stage5_list_scopes_test {

struct ScopeCase {
  const char* query;                // read-only
  std::vector<std::string> cells;  // row after row, or {"error: <message>"}
};

class Stage5ListScopes : public zarn_test::MemoryDbTest {
 protected:
  // The query as written and behind a write give the same cells.
  void expect_on_both_routes(const std::vector<ScopeCase>& cases) {
    for (const ScopeCase& c : cases) {
      EXPECT_EQ(cells(c.query), c.cells) << c.query;
      const std::string staged = std::string("CREATE (:T) WITH 1 AS one ") + c.query;
      EXPECT_EQ(cells(staged.c_str()), c.cells) << staged;
    }
  }
};

// The WHERE of a WITH filters the rows its ORDER BY, SKIP and LIMIT kept.
TEST_F(Stage5ListScopes, WithWhereFiltersAfterPaging) {
  expect_on_both_routes({
      {"UNWIND [1, 2, 3, 4] AS x WITH x ORDER BY x LIMIT 2 WHERE x > 1 RETURN x", {"int:2"}},
      {"UNWIND [1, 2, 3, 4] AS x WITH x ORDER BY x DESC SKIP 1 WHERE x > 2 RETURN x", {"int:3"}},
      {"UNWIND [4, 1, 1, 2, 3] AS x WITH DISTINCT x ORDER BY x LIMIT 3 WHERE x <> 2 RETURN x",
       {"int:1", "int:3"}},
      // Two paged WITHs in a row, each filtering its own cut.
      {"UNWIND [1, 2, 3, 4] AS x WITH x AS y ORDER BY y LIMIT 3 WHERE y > 1 "
       "WITH y ORDER BY y DESC LIMIT 1 WHERE y > 2 RETURN y",
       {"int:3"}},
      // Groups are cut before the WHERE too.
      {"UNWIND [1, 1, 2, 3, 4] AS x WITH x, count(*) AS c ORDER BY x LIMIT 2 WHERE x > 1 RETURN x, c",
       {"int:2", "int:1"}},
      {"UNWIND [1, 1, 2] AS x WITH x, count(*) AS c ORDER BY c DESC LIMIT 1 WHERE c < 2 RETURN x", {}},
      // Without paging the WHERE filters first, as before.
      {"UNWIND [3, 1, 2] AS x WITH x ORDER BY x WHERE x > 1 RETURN x", {"int:2", "int:3"}},
  });
}

TEST_F(Stage5ListScopes, WithWhereAfterPagingOverMatchedRows) {
  ASSERT_EQ(run("UNWIND [1, 2, 3, 4] AS v CREATE (n:N {v: v}) WITH n WHERE n.v = 4 CREATE (n)-[:R]->(:M)"),
            "ok");
  expect_on_both_routes({
      {"MATCH (n:N) WITH n ORDER BY n.v LIMIT 2 WHERE n.v > 1 RETURN n.v AS v", {"int:2"}},
      {"MATCH (n:N) WITH n.v AS v ORDER BY v SKIP 1 LIMIT 2 WHERE v > 2 RETURN v", {"int:3"}},
      {"MATCH (n:N) WITH n.v AS v WITH v ORDER BY v DESC LIMIT 2 WHERE v < 4 RETURN v", {"int:3"}},
      // A pattern predicate of the WHERE is decided on the kept rows.
      {"MATCH (n:N) WITH n AS m ORDER BY m.v LIMIT 3 WHERE (m)-->() RETURN m.v AS v", {}},
      {"MATCH (n:N) WITH n AS m ORDER BY m.v DESC LIMIT 1 WHERE (m)-->() RETURN m.v AS v", {"int:4"}},
  });
}

// A column written without AS is named by its expression's text, list
// comprehensions included.
TEST_F(Stage5ListScopes, ComprehensionColumnsAreNamedByTheirText) {
  const std::vector<std::string> expected{"column:[x IN [1, 2] | x*2]", "column:size([x IN [1, 2] WHERE x > 1])",
                                          "column:[x IN [3] WHERE x > 0]", "json:[2,4]", "int:1", "json:[3]"};
  for (const char* prefix : {"", "CREATE (:T) "}) {
    const std::string query =
        std::string(prefix) + "RETURN [x IN [1, 2] | x * 2], size([x IN [1, 2] WHERE x > 1]), [x IN [3] WHERE x > 0]";
    EXPECT_EQ(zarn_test::named_cells(db_, query.c_str()), expected) << query;
  }
}

// Lists an UNWIND builds per row in a writing block: path elements and
// graph values keep what they are, and a comprehension reads its own
// element, not a row column of the same name.
TEST_F(Stage5ListScopes, UnwindListsOfPathsAndGraphValuesInWritingBlocks) {
  ASSERT_EQ(run("CREATE (:A:C {v: 1})-[:R {w: 5}]->(:B {v: 2})"), "ok");
  const char* const node_a = R"({"elementId":"1","identity":1,"labels":["A","C"],"properties":{"v":1}})";
  const char* const rel_r = R"({"elementId":"1","end":2,"identity":1,"properties":{"w":5},"start":1,"type":"R"})";
  const std::vector<ScopeCase> cases = {
      {"MATCH p = (:A)-->() UNWIND [nodes(p)] AS ns CREATE (:X) RETURN size(ns) AS s, ns[1].v AS v", {"int:2", "int:2"}},
      {"MATCH p = (:A)-->() UNWIND [relationships(p), length(p)] AS l CREATE (:X) RETURN l",
       {std::string("json:[") + rel_r + "]", "int:1"}},
      {"MATCH p = (:A)-->() UNWIND [n IN nodes(p) WHERE n.v > 0 | n.v * 10] AS v CREATE (:X {v: v}) RETURN v",
       {"int:10", "int:20"}},
      {"MATCH p = (:A)-->() UNWIND [r IN relationships(p) | type(r)] + [n IN nodes(p) | labels(n)] AS t "
       "CREATE (:X) RETURN t",
       {"text:R", R"(json:["A","C"])", R"(json:["B"])"}},
      {"MATCH (a:A)-[r]->() UNWIND [properties(a), properties(r), keys(a)] AS m CREATE (:X) RETURN m",
       {R"(json:{"v":1})", R"(json:{"w":5})", R"(json:["v"])"}},
      {"MATCH (a:A)-[r]->() UNWIND [[a], [r]] AS l CREATE (:X) RETURN l",
       {std::string("json:[") + node_a + "]", std::string("json:[") + rel_r + "]"}},
      // The element is computed per json_each row, also when it reads only
      // the outer row.
      {"MATCH (a:A) UNWIND [x IN [1, 2] | a:A AND x > 1] AS m CREATE (:X) RETURN m", {"bool:false", "bool:true"}},
  };
  for (const ScopeCase& c : cases) EXPECT_EQ(cells(c.query), c.cells) << c.query;
}

}  // namespace stage5_list_scopes_test
