// range() never builds more values than a statement can hold: an UNWIND of
// constant bounds under a plain LIMIT stops after the rows the LIMIT keeps,
// size() of a range is counted, and a range that must be built whole past
// ten million values is refused before any memory is spent on it. A range
// that runs to the least or greatest 64-bit integer stops there.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env_scope.h"
#include "memory_db_test.h"

namespace {

using Cells = std::vector<std::string>;

// The expected cells run row after row in one flat list, so two rows of two columns make four
// entries. A refused statement is expected as a single entry holding its error text.
struct RangeCase {
  const char* cypher;
  Cells cells;
};

class RangeSizeTest : public zarn_test::MemoryDbTest {
 protected:
  // Both routes are held to the same expected cells, so a case passes only if the fast path ("1")
  // and the staged script ("0") agree.
  void expect_on_both_read_routes(const std::vector<RangeCase>& cases) {
    for (const char* route : {"1", "0"}) {
      // Named so that it lasts for the whole iteration; an unnamed temporary would be destroyed
      // before the cases ran.
      const zarn_test::EnvScope scope(zarn_test::kReadFastPathSwitch, route);
      for (const RangeCase& c : cases) EXPECT_EQ(cells(c.cypher), c.cells) << c.cypher << " on route " << route;
    }
  }
};

TEST_F(RangeSizeTest, UnwindStopsAtTheRowsTheLimitKeeps) {
  // SKIP counts towards what is needed: SKIP 2 LIMIT 2 takes four values and drops 1 and 2. In the
  // nested case the inner range fills the LIMIT while a is still 1. SKIP 19999 of 20000 leaves one
  // row, fewer than the LIMIT of 5.
  expect_on_both_read_routes({
      {"UNWIND range(1, 10000000000) AS x RETURN x LIMIT 3", {"int:1", "int:2", "int:3"}},
      {"UNWIND range(1, 10000000000) AS x RETURN x SKIP 2 LIMIT 2", {"int:3", "int:4"}},
      {"UNWIND range(10000000000, 1, -1) AS x RETURN x LIMIT 2", {"int:10000000000", "int:9999999999"}},
      {"UNWIND range(1, 3) AS a UNWIND range(1, 10000000000) AS b RETURN a, b LIMIT 4",
       {"int:1", "int:1", "int:1", "int:2", "int:1", "int:3", "int:1", "int:4"}},
      {"UNWIND range(1, 10000000000) AS x WITH x LIMIT 2 RETURN x", {"int:1", "int:2"}},
      {"UNWIND range(1, 10000000000) AS x RETURN x LIMIT 0", {}},
      {"UNWIND range(1, 20000) AS x RETURN x SKIP 19999 LIMIT 5", {"int:20000"}},
  });
}

TEST_F(RangeSizeTest, RangesBuiltWholeAreBounded) {
  const std::string refused = "error: Invalid query: range() would build more than 10000000 values";
  // Expected where the bound arrives through a variable, as n does from WITH, instead of being
  // written as a constant in the call.
  const std::string refused_late =
      "error: TypeError: InvalidArgumentType: range() would build more than 10000000 values";
  // Here the LIMIT cannot cut the range short: count and ORDER BY need every value, and a WHERE
  // stands between the range and the LIMIT. The size() cases build no list: range(1, 10, 4) holds
  // 1, 5 and 9, hence 3, and range(10, 1) is empty with the default step.
  expect_on_both_read_routes({
      {"UNWIND range(1, 10000000000) AS x RETURN count(x)", {refused}},
      {"UNWIND range(1, 10000000000) AS x RETURN x ORDER BY x DESC LIMIT 1", {refused}},
      {"UNWIND range(1, 10000000000) AS x WITH x WHERE x > 5 RETURN x LIMIT 1", {refused}},
      {"RETURN [x IN range(1, 10000000000) | x][0]", {refused}},
      {"RETURN 5 IN range(1, 10000000000)", {refused}},
      {"WITH 10000000000 AS n RETURN size([x IN range(1, n) | x])", {refused_late}},
      {"RETURN size(range(1, 10000000000)), size(range(10, 1)), size(range(1, 10, 4))",
       {"int:10000000000", "int:0", "int:3"}},
      {"WITH 10 AS n RETURN size(range(1, n)), range(1, n, 4)", {"int:10", "json:[1,5,9]"}},
  });
  EXPECT_EQ(run("UNWIND range(1, 10000000000) AS x CREATE (:N {x: x})"),
            "Invalid query: range() would build more than 10000000 values");
  // The refused CREATE must leave no nodes behind.
  EXPECT_EQ(cells("MATCH (n:N) RETURN count(n)"), Cells{"int:0"});
}

TEST_F(RangeSizeTest, RangesEndingAtTheIntegerBoundsStopThere) {
  // One more step would overflow in these cases: 4611686018427387904 is 2^62, and adding it again
  // gives 2^63, one past the greatest integer. The 20001 counts are a distance of 20000 with both
  // ends included.
  expect_on_both_read_routes({
      {"WITH -9223372036854775806 AS s RETURN range(s, -9223372036854775808, -1)",
       {"json:[-9223372036854775806,-9223372036854775807,-9223372036854775808]"}},
      {"WITH -9223372036854775808 AS e RETURN range(-9223372036854775807, e, -5), range(-9223372036854775806, e, -2)",
       {"json:[-9223372036854775807]", "json:[-9223372036854775806,-9223372036854775808]"}},
      {"WITH 9223372036854775807 AS e RETURN range(9223372036854775806, e), range(0, e, 4611686018427387904)",
       {"json:[9223372036854775806,9223372036854775807]", "json:[0,4611686018427387904]"}},
      {"UNWIND range(-9223372036854775806, -9223372036854775808, -1) AS x RETURN count(*)", {"int:3"}},
      {"UNWIND range(-9223372036854755808, -9223372036854775808, -1) AS x RETURN count(*)", {"int:20001"}},
      {"UNWIND range(9223372036854755807, 9223372036854775807) AS x RETURN count(*)", {"int:20001"}},
  });
}

}  // namespace
