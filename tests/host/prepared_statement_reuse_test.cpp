// A text that runs again reuses the SQLite statement of its result SELECT:
// its rows must stay those of a fresh preparation after the schema changed
// in between and after a run that failed while stepping.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memory_db_test.h"

namespace {

using Cells = std::vector<std::string>;

class PreparedStatementReuseTest : public zarn_test::MemoryDbTest {};

TEST_F(PreparedStatementReuseTest, RowsStayRightAcrossSchemaChangesBetweenRuns) {
  ASSERT_EQ(run("UNWIND range(1, 4) AS i CREATE (:P {k: i, name: 'p' + toString(i)})"), "ok");
  const char* query = "MATCH (p:P) WHERE p.k > 2 RETURN p.name AS name ORDER BY name";
  const Cells expected = {"text:p3", "text:p4"};
  ASSERT_EQ(cells(query), expected);
  for (const char* change : {"CREATE INDEX FOR (n:P) ON n.name", "CREATE INDEX FOR (n:P) ON n.k"}) {
    SCOPED_TRACE(change);
    ASSERT_EQ(run(change), "ok");
    EXPECT_EQ(cells(query), expected);
  }
  ASSERT_EQ(run("CREATE (:P {k: 7, name: 'p7'})"), "ok");
  EXPECT_EQ(cells(query), (Cells{"text:p3", "text:p4", "text:p7"}));
}

TEST_F(PreparedStatementReuseTest, ARunThatFailsWhileSteppingLeavesTheNextRunWhole) {
  ASSERT_EQ(run("UNWIND [4, 0, 2] AS k CREATE (:Q {k: k})"), "ok");
  const char* query = "MATCH (q:Q) RETURN 8 / q.k AS r ORDER BY r";
  const Cells failed = cells(query);
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_NE(failed[0].find("error: "), std::string::npos);
  EXPECT_EQ(cells(query), failed);  // the same fault again, not rows of a half-run
  ASSERT_EQ(run("MATCH (q:Q) WHERE q.k = 0 SET q.k = 1"), "ok");
  EXPECT_EQ(cells(query), (Cells{"int:2", "int:4", "int:8"}));
}

}  // namespace
