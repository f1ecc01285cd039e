// Aggregates take any expression on every read route: a relationship's type,
// a path or its nodes fold like other values.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bulk_write_switch.h"
#include "memory_db_test.h"

namespace {

using Cells = std::vector<std::string>;

class AggregateArgumentsTest : public zarn_test::MemoryDbTest {};

TEST_F(AggregateArgumentsTest, AnyExpressionFoldsOnBothRoutes) {
  // The two types differ, so min and max over type(r) must give T and U, and grouping by b.n
  // leaves one relationship per group.
  ASSERT_EQ(run("CREATE (:B {n: 1})-[:T]->(:A), (:B {n: 2})-[:U]->(:A)"), "ok");
  struct Case {
    const char* query;
    // Rows laid end to end: two rows of two columns make four cells, an error just one.
    Cells cells;
  };
  // No :V relationship exists, so max folds nothing yet still gives one null row. Either path has
  // two nodes, so size is 2 whichever max picks.
  const Case cases[] = {
      {"MATCH (:B)-[r]->() RETURN min(type(r)), max(type(r))", {"text:T", "text:U"}},
      {"MATCH (b:B)-[r]->() RETURN b.n, max(type(r)) ORDER BY b.n", {"int:1", "text:T", "int:2", "text:U"}},
      {"MATCH (:B)-[r:V]->() RETURN max(type(r))", {"null"}},
      {"MATCH (:B)-[r]->() RETURN sum(type(r))",
       {"error: TypeError: InvalidArgumentType: sum() expects numeric values"}},
      {"MATCH p = (:B)-->() RETURN size(max(nodes(p))), max(p) IS NULL, min(length(p))",
       {"int:2", "bool:false", "int:1"}},
  };
  for (const Case& c : cases) EXPECT_EQ(zarn_test::cells_on_both_read_routes(db_, c.query), c.cells) << c.query;
}

}  // namespace
