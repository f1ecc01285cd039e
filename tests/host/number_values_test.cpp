// Numbers on every route: an integer result beyond 64 bits fails, NaN and
// the infinities are never stored but are values inside a query's lists,
// and sum() and avg() add up numbers only.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bulk_write_switch.h"
#include "memory_db_test.h"

namespace {

using zarn_test::BulkSwitchOutcome;
using zarn_test::cells_on_both_read_routes;
using zarn_test::MemoryDbTest;
using zarn_test::run_case;
using zarn_test::SwitchScope;

constexpr const char* kOverflow = "error: ArithmeticError: Integer numeric overflow";
constexpr const char* kNonFinite = "ArgumentError: non-canonical value: non-finite floats are not canonical";

class NumberValuesTest : public MemoryDbTest {
 protected:
  // The cells of a read on the read fast path; the staged route must agree.
  std::vector<std::string> read_cells(const char* cypher) { return cells_on_both_read_routes(db_, cypher); }

  struct ReadCase {
    const char* query;
    std::vector<std::string> cells;
  };
  void expect_reads(const std::vector<ReadCase>& cases) {
    for (const ReadCase& c : cases) EXPECT_EQ(read_cells(c.query), c.cells) << c.query;
  }
};

TEST_F(NumberValuesTest, IntegerOverflowFailsOnEveryRoute) {
  ASSERT_EQ(run("CREATE (:N {v: 9223372036854775807, w: "
                "-9223372036854775808}), (:M)"),
            "ok");
  expect_reads({
      {"UNWIND [9223372036854775807] AS x RETURN x + 1", {kOverflow}},
      {"UNWIND [9223372036854775807] AS x RETURN 1 + x + 0.5", {kOverflow}},
      {"UNWIND [9223372036854775807] AS x RETURN x - (-1)", {kOverflow}},
      {"UNWIND [9223372036854775807] AS x RETURN x * 2", {kOverflow}},
      {"UNWIND [-9223372036854775808] AS x RETURN -x", {kOverflow}},
      {"UNWIND [-9223372036854775808] AS x RETURN x / -1", {kOverflow}},
      {"UNWIND [-9223372036854775808] AS x RETURN abs(x)", {kOverflow}},
      {"RETURN abs(-9223372036854775807 - 1)", {kOverflow}},
      {"MATCH (n:N) WHERE abs(-n.v - 1) > 0 RETURN n.v", {kOverflow}},
      {"UNWIND [-0.0, -2.5, -3] AS x RETURN abs(x)", {"float:0.000000", "float:2.500000", "int:3"}},
      {"UNWIND [9223372036854775807, 1] AS x RETURN sum(x)", {kOverflow}},
      {"MATCH (n:N) UNWIND [n.v, n.v] AS x WITH sum(x) AS s RETURN s", {kOverflow}},
      {"MATCH (n:N) RETURN n.v + 1", {kOverflow}},
      {"MATCH (n:N), (m:M) RETURN n.w - 1", {kOverflow}},
      {"MATCH (n:N) WHERE n.v + 1 > 0 RETURN n.v", {kOverflow}},
      // A float operand makes a float sum; the largest integer itself stays.
      {"UNWIND [9223372036854775807] AS x RETURN x + 0.5 > 9.2e18, x + 0", {"bool:true", "int:9223372036854775807"}},
      {"UNWIND [-9223372036854775808] AS x RETURN x + 1, x % 2, x % 1", {"int:-9223372036854775807", "int:0", "int:0"}},
      // The least integer modulo -1 fails, as the same constant does at analysis.
      {"UNWIND [-9223372036854775808] AS x RETURN x % -1", {kOverflow}},
      {"UNWIND [-9223372036854775807, 7] AS x RETURN x % -1", {"int:0", "int:0"}},
  });
  for (const char* setting : {"1", "0"}) {
    SwitchScope writes(setting);
    EXPECT_EQ("error: " + run("MATCH (n:N) SET n.v = n.v + 1"), kOverflow) << setting;
    EXPECT_EQ("error: " + run("UNWIND [1] AS i MATCH (n:N) SET n.v = n.v * 2"), kOverflow) << setting;
    EXPECT_EQ("error: " + run("MATCH (n:N) UNWIND [n.v, 1] AS x WITH n, sum(x) AS s SET n.v = s"), kOverflow)
        << setting;
    EXPECT_EQ(cells("MATCH (n:N) RETURN n.v"), std::vector<std::string>{"int:9223372036854775807"}) << setting;
  }
}

// The codec has no stored form for NaN and the infinities: a write of one,
// alone or in a list, fails with its error and leaves nothing, on both
// write routes.
TEST_F(NumberValuesTest, NonFiniteFloatsAreNeverStored) {
  const char* const statements[] = {
      "MATCH (a:A) SET a.v = 0.0 / 0.0",
      "MATCH (a:A) SET a.v = 1.0 / 0",
      "MATCH (a:A) SET a.w = [-1.0 / 0]",
      "MATCH (a:A) SET a.w = [1, 'a', 1.0 / 0]",
      "MATCH (a:A) SET a.w = [0.0 / 0.0, 1.0]",
      "CREATE (:B {v: 1, w: [0.0 / 0.0]})",
      "MATCH (a:A) SET a += {w: 1.0 / 0}",
      "CREATE (:B {v: 1, w: -1.0 / 0})",
      "UNWIND [1.0 / 0] AS x CREATE (:B {v: x})",
      "WITH 0.0 / 0.0 AS x MERGE (b:B {v: 1}) SET b.w = x",
      "MATCH (a:A) CREATE (a)-[:R {w: 0.0 / 0.0}]->(:B)",
  };
  for (const char* statement : statements) {
    for (const char* setting : {"1", "0"}) {
      const BulkSwitchOutcome out = run_case(setting, "CREATE (:A {v: 1})", statement, nullptr);
      EXPECT_EQ(out.status, kNonFinite) << statement << " / " << setting;
      EXPECT_EQ(out.graph, (std::vector<std::string>{"int:1", "json:[\"A\"]", "json:{\"v\":1}"}))
          << statement << " / " << setting;
      EXPECT_TRUE(out.edges.empty()) << statement << " / " << setting;
    }
  }
}

// Inside a query's lists and maps the infinities and NaN stay values (in a
// JSON cell an infinity is 9e999; NaN, which JSON cannot hold, is null). JSON
// rows write both as null.
TEST_F(NumberValuesTest, NonFiniteFloatsTravelInLists) {
  expect_reads({
      {"RETURN [0.0 / 0.0, 1] AS l, 0.0 / 0.0 AS n", {"json:[null,1]", "float:nan"}},
      {"RETURN [1.0 / 0, -1.0 / 0] AS l, {a: 1.0 / 0} AS m", {"json:[9e999,-9e999]", "json:{\"a\":9e999}"}},
      {"WITH [1.0 / 0, 2] AS l RETURN l[0], size(l), l[0] > 1e308", {"float:inf", "int:2", "bool:true"}},
      {"WITH [1.0 / 0, 2] AS l RETURN l + [-1.0 / 0]", {"json:[9e999,2,-9e999]"}},
      {"UNWIND [-1.0 / 0, 1] AS x RETURN x ORDER BY x", {"float:-inf", "int:1"}},
      {"UNWIND [1, 1.0 / 0] AS x RETURN collect(x)", {"json:[1,9e999]"}},
      {"RETURN (0.0 / 0.0) + 1 AS n, (1.0 / 0) + 1 AS i", {"float:nan", "float:inf"}},
      {"UNWIND [0.0 / 0.0] AS x RETURN x, x IS NULL", {"float:nan", "bool:false"}},
      {"WITH [0.0 / 0.0, 1] AS l RETURN l[0], l[0] = l[0], l = l, l[0] IN l", {"float:nan", "bool:false",
                                                                            "bool:false", "bool:false"}},
      {"UNWIND [0.0] AS z WITH collect(z / z) AS l RETURN l[0], {a: 0.0 / 0.0}.a, "
       "size([x IN [0.0 / 0.0] WHERE x IS NOT NULL])",
       {"float:nan", "float:nan", "int:1"}},
      {"UNWIND [[0.0 / 0.0], [0.0 / 0.0]] AS l RETURN count(DISTINCT l), size(collect(DISTINCT l))",
       {"int:1", "int:1"}},
  });
  char* err = nullptr;
  zarn_table* table = nullptr;
  ASSERT_EQ(zarn_exec_one(db_, "RETURN [1.0 / 0, 0.0 / 0.0, 1.5] AS l, 1.0 / 0 AS i", &table, &err), ZARN_OK)
      << zarn_test::take(err);
  uint8_t* ptr = nullptr;
  size_t len = 0;
  ASSERT_EQ(zarn_table_json_rows_malloc(table, 1, &ptr, &len, &err), ZARN_OK) << zarn_test::take(err);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(ptr), len), "[[[null,null,1.5],null]]");
  zarn_free(ptr, len);
  zarn_table_close(table);
}

TEST_F(NumberValuesTest, SumAndAvgAddUpNumbersOnly) {
  ASSERT_EQ(run("CREATE (:T {n: '40'}), (:T {n: 25.5}), (:S), (:U {n: 2}), (:U "
                "{n: 3.5})"),
            "ok");
  const std::string sum_type = "error: TypeError: InvalidArgumentType: sum() expects numeric values";
  const std::string avg_type = "error: TypeError: InvalidArgumentType: avg() expects numeric values";
  expect_reads({
      {"UNWIND ['40', 25.5] AS x RETURN sum(x)", {sum_type}},
      {"RETURN sum('a')", {sum_type}},
      {"UNWIND ['a', 'b'] AS x RETURN avg(x)", {avg_type}},
      {"UNWIND [true] AS x RETURN sum(x)", {sum_type}},
      {"MATCH (n:T) RETURN sum(n.n)", {sum_type}},
      {"MATCH (n:T) RETURN avg(n.n)", {avg_type}},
      {"MATCH (n:T), (m:S) RETURN sum(n.n)", {sum_type}},
      {"MATCH (n:T) WITH n.n AS v RETURN avg(v)", {avg_type}},
      // Numbers and nulls add up; no number at all sums to 0.
      {"MATCH (n:U), (m:S) RETURN sum(n.n), avg(n.n)", {"float:5.500000", "float:2.750000"}},
      {"MATCH (n:U) RETURN sum(n.n), avg(n.n), sum(DISTINCT n.n)",
       {"float:5.500000", "float:2.750000", "float:5.500000"}},
      {"MATCH (n:Nope), (m:S) RETURN sum(n.n), avg(n.n)", {"int:0", "null"}},
      {"UNWIND [1, null, 2] AS x RETURN sum(x), avg(x)", {"int:3", "float:1.500000"}},
  });
}

}  // namespace
