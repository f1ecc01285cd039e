// A pattern that shares no variable with the rows before it (an OPTIONAL
// MATCH, or a MATCH part the rows cross) matches nothing when those rows
// are none: it is never walked and its WHERE never evaluated, on both read
// routes. A WHERE that fails on every match (division by zero) shows
// whether the matching ran.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env_scope.h"
#include "memory_db_test.h"

namespace optional_match_without_rows_test {

using zarn_test::EnvScope;
using zarn_test::MemoryDbTest;

struct NoRowsCase {
  const char* query;
  std::vector<std::string> expected;
};

const NoRowsCase kNoRowsCases[] = {
    {"MATCH (a) WHERE a.k > 100 OPTIONAL MATCH (c)-[*1..2]-(d) WHERE d.k / 0 > 1 RETURN a", {}},
    {"MATCH (a)-[*1..3]->(b) WHERE a.k > 100 OPTIONAL MATCH p = (c)-[*..2]-(d)--(e) WHERE e.k / 0 > 1 "
     "RETURN a, p",
     {}},
    {"MATCH (a) WHERE a.k > 100 OPTIONAL MATCH (c)--(d)-[*1..2]-(e) WHERE c.k / 0 > 1 RETURN count(*)", {"int:0"}},
    {"MATCH (a) WHERE a.k > 100 WITH a OPTIONAL MATCH p = (c)-[:R*2]->(d) WHERE d.k / 0 > 1 RETURN count(p)",
     {"int:0"}},
    {"MATCH (a) WHERE a.k > 100 MATCH (c)-[*1..2]-(d) WHERE d.k / 0 > 1 RETURN a", {}},
    {"MATCH (a) WHERE a.k > 100 MATCH (b), p = (c)-[*..2]-(d)--(e) WHERE e.k / 0 > 1 RETURN count(p)", {"int:0"}},
};

class OptionalMatchWithoutRows : public MemoryDbTest {
 protected:
  void SetUp() override {
    MemoryDbTest::SetUp();
    ASSERT_EQ(run("CREATE (a:N {k: 1})-[:R]->(b:N {k: 2})-[:R]->(c:N {k: 3})-[:R]->(a), (b)-[:R]->(b)"), "ok");
  }
};

TEST_F(OptionalMatchWithoutRows, NeverMatchesTheGroup) {
  for (const char* read_switch : {"1", "0"}) {
    const EnvScope reads(zarn_test::kReadFastPathSwitch, read_switch);
    for (const NoRowsCase& c : kNoRowsCases) {
      EXPECT_EQ(cells(c.query), c.expected) << c.query << " (read fast path " << read_switch << ")";
    }
  }
}

// The same groups after rows that are some still match once per row.
TEST_F(OptionalMatchWithoutRows, RowsThatAreSomeStillMatch) {
  for (const char* read_switch : {"1", "0"}) {
    const EnvScope reads(zarn_test::kReadFastPathSwitch, read_switch);
    EXPECT_EQ(cells("MATCH (a) WHERE a.k < 3 OPTIONAL MATCH (c)-[*1..2]->(d) WHERE d.k = 1 RETURN a.k, count(c) "
                    "ORDER BY a.k"),
              (std::vector<std::string>{"int:1", "int:2", "int:2", "int:2"}))
        << read_switch;
    EXPECT_EQ(cells("MATCH (a) WHERE a.k = 1 OPTIONAL MATCH p = (c)-[*1..2]-(d)--(e) WHERE e.k / 0 > 1 RETURN p"),
              std::vector<std::string>{"error: ArithmeticError: Integer division by zero"})
        << read_switch;
  }
}

}  // namespace optional_match_without_rows_test
