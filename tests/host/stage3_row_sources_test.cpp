// Writing blocks end to end with the small-write switch off: rows from host
// sources, SETs whose rows read what earlier rows wrote, and WHERE clauses
// over row fields and variable-length paths before writes.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "memory_db_test.h"
#include "owned_text.h"
#include "zarn.h"

namespace stage3_row_sources_test {

using Cells = std::vector<std::string>;

struct WriteCase {
  const char* setup;
  const char* write;
  const char* read;
  Cells expected;
};

class Stage3RowSources : public zarn_test::MemoryDbTest {
 protected:
  void SetUp() override {
    setenv("ZARN_SMALL_WRITE_FAST_PATH", "0", 1);
    MemoryDbTest::SetUp();
  }
  void TearDown() override {
    MemoryDbTest::TearDown();
    unsetenv("ZARN_SMALL_WRITE_FAST_PATH");
  }
  void reopen() {
    MemoryDbTest::TearDown();
    MemoryDbTest::SetUp();
  }
  // Each case on a fresh database.
  void check(const std::vector<WriteCase>& cases) {
    for (const WriteCase& c : cases) {
      reopen();
      ASSERT_EQ(run(c.setup), "ok") << c.setup;
      EXPECT_EQ(run(c.write), "ok") << c.write;
      EXPECT_EQ(cells(c.read), c.expected) << c.write;
    }
  }
};

TEST_F(Stage3RowSources, SetSeesTheWritesOfEarlierRows) {
  const std::vector<WriteCase> cases = {
      // Each A is bound in two rows: both increments count.
      {"CREATE (:A), (:A)", "MATCH (n:A), (m:A) SET n.c = coalesce(n.c, 0) + 1", "MATCH (n:A) RETURN n.c",
       {"int:2", "int:2"}},
      {"CREATE (:A), (:A)", "CREATE (:B) WITH 1 AS one MATCH (n:A), (m:A) SET n.c = coalesce(n.c, 0) + 1",
       "MATCH (n:A) RETURN n.c", {"int:2", "int:2"}},
      // Rows apply in ascending order; a NULL removes the property for the
      // rows after it.
      {"CREATE (:A {c: 10})",
       "UNWIND [1, 2, 3] AS x MATCH (n:A) SET n.c = CASE WHEN x = 2 THEN null ELSE coalesce(n.c, 0) * 10 + x END",
       "MATCH (n:A) RETURN n.c", {"int:3"}},
      // Relationships, and a value reading the property through another
      // variable bound to the same node.
      {"CREATE (:A)-[:T]->(:B)", "UNWIND [1, 2, 3] AS x MATCH ()-[r:T]->() SET r.w = coalesce(r.w, 0) + x",
       "MATCH ()-[r:T]->() RETURN r.w", {"int:6"}},
      {"CREATE (:A)", "UNWIND [1, 2] AS x MATCH (n:A), (m:A) SET n.c = coalesce(m.c, 1) * 3",
       "MATCH (n:A) RETURN n.c", {"int:9"}},
      // One row per entity, and values that read other keys, stay set-based
      // with the same results.
      {"CREATE (:A {c: 5}), (:A {c: 7})", "MATCH (n:A) SET n.c = n.c * 2", "MATCH (n:A) RETURN n.c ORDER BY n.c",
       {"int:10", "int:14"}},
      {"CREATE (:A {c: 5})", "UNWIND [1, 2] AS x MATCH (n:A) SET n.d = n.c + x", "MATCH (n:A) RETURN n.d",
       {"int:7"}},
  };
  check(cases);
  // The graph-shape counts follow the row-by-row writes.
  reopen();
  ASSERT_EQ(run("CREATE (:A {c: 'x'}), (:A)"), "ok");
  ASSERT_EQ(run("MATCH (n:A), (m:A) SET n.c = 1 + coalesce(toInteger(n.c), 0)"), "ok");
  EXPECT_EQ(cells("SHOW CURRENT GRAPH SHAPE YIELD element_kind, observed_type, present_count "
                  "WHERE element_kind = 'node_property' RETURN observed_type, present_count"),
            (Cells{"text:INTEGER", "int:2"}));
}

}  // namespace stage3_row_sources_test
