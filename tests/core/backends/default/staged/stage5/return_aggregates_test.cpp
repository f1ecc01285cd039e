// RETURN with aggregates over a hand-built binds table: plans lowered from
// real Cypher, the emitted grouping SELECT run on a real connection.
#include "core/backends/default/sql/key_equality.h"
#include "core/backends/default/staged/stage5/return_aggregates.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "core/backends/default/staged/path_tables.h"
#include "core/backends/default/staged/stage5/stage5_fixture.h"

namespace zarn::staged {
namespace {

using testing::last_block_plan;

// Each test fills a binds table, turns the last block of a Cypher query into one SELECT and
// compares its header and rows as text. The table supplies the rows and the query only the shape,
// so its MATCH, UNWIND and CREATE are not run. `binds` also records the schema the emitter reads,
// so it has to come before `returned` or `select_of`, directly or through `unwound`. A second call
// replaces the table, which lets one test go through several inputs.
class ReturnAggregates : public testing::Stage5Return {
 protected:
  // Rows of UNWIND x: the values in binds-row order.
  void unwound(const std::string& values) {
    std::string rows;
    std::size_t rn = 0, start = 0;
    // `start` may equal the size, so a trailing ';' would still add a row, one with no value. With
    // "2;1" the second pass starts at 2 and takes the rest, and start = 4 ends the loop. The
    // separate empty test keeps "" from making a row.
    while (start <= values.size() && !values.empty()) {
      const std::size_t end = std::min(values.find(';', start), values.size());
      // Values are pasted in as SQL literals, so text needs its own quotes, as in 'a'.
      rows += fmt::format("{}({}, NULL, {})", rows.empty() ? "" : ", ", ++rn, values.substr(start, end - start));
      start = end + 1;
    }
    binds({"__unwind__id INTEGER", "x__value BLOB"}, rows);
  }
  std::string unwind_returns(const std::string& tail) { return returned("UNWIND [0] AS x CREATE (:N) RETURN " + tail); }
};

TEST_F(ReturnAggregates, GroupsInOrderOfTheirFirstRow) {
  unwound("2;1;2;'a';1");
  // The groups start at rows 1, 2 and 4, giving 2, 1, 'a' without an ORDER BY. Text sorts below
  // numbers, so 'a' is the minimum and comes last in descending order. In the comprehension 'a' >
  // 1 is not true, which leaves 2 and 2, doubled to [4,4]; size 5 plus count 5 makes 10.
  const std::pair<std::string, std::string> cases[] = {
      {"x, count(*)", "x|count(*)\n2|2\n1|2\n'a'|1"},
      {"count(*) AS c", "c\n5"},
      {"x, count(*) AS c ORDER BY c DESC, x", "x|c\n1|2\n2|2\n'a'|1"},
      {"x, count(*) AS c ORDER BY x DESC LIMIT 2", "x|c\n2|2\n1|2"},
      {"count(*) + 1 AS c, x", "c|x\n3|2\n3|1\n2|'a'"},
      {"x, count(*) AS c ORDER BY count(x) DESC, x SKIP 1", "x|c\n2|2\n'a'|1"},
      {"min(x) AS lo, max(x) AS hi", "lo|hi\n'a'|2"},
      {"collect(x) AS l, collect(DISTINCT x) AS d, count(DISTINCT x) AS n", "l|d|n\n03:[2,1,2,\"a\",1]|03:[2,1,\"a\"]|3"},
      {"[y IN collect(x) WHERE y > 1 | y * 2] AS l, size(collect(x)) + count(*) AS n", "l|n\n03:[4,4]|10"},
      {"1 AS one, count(*) AS c", "one|c\n1|5"},
  };
  for (const auto& [tail, expected] : cases) EXPECT_EQ(unwind_returns(tail), expected) << tail;
}

// One group over no rows: count 0, sum 0 (no number summed), avg and min
// NULL, collect the empty list; grouped over no rows: no row at all.
TEST_F(ReturnAggregates, EmptyInput) {
  unwound("");
  EXPECT_EQ(unwind_returns("count(*) AS c, sum(x) AS s, avg(x) AS a, min(x) AS m, collect(x) AS l, count(*) + 1 AS p"),
            "c|s|a|m|l|p\n0|0|NULL|NULL|03:[]|1");
  EXPECT_EQ(unwind_returns("x, count(*) AS c"), "x|c");
  unwound("NULL");
  EXPECT_EQ(unwind_returns("sum(x) AS s, avg(x) AS a"), "s|a\n0|NULL");
  // A text is no number to add up.
  unwound("2;'a'");
  // `run` writes the header before the first step, so a failing aggregate shows the column name
  // and then the error.
  EXPECT_EQ(unwind_returns("sum(x) AS s"), "s\nerror: TypeError: InvalidArgumentType: sum() expects numeric values");
  EXPECT_EQ(unwind_returns("avg(x) AS a"), "a\nerror: TypeError: InvalidArgumentType: avg() expects numeric values");
  unwound("2;1;2");
  EXPECT_EQ(unwind_returns("sum(x) AS s, avg(x) AS a"), "s|a\n5|1.6666666666666667");
  unwound("1.0;2.0;3.0;4.0");
  EXPECT_EQ(unwind_returns("percentileDisc(x, 0.5) AS d, percentileCont(x, 0.5) AS c"), "d|c\n2.0|2.5");
}

TEST_F(ReturnAggregates, GraphValuesGroupByTheirIds) {
  // After the row number come the ids of n and m: node 3 appears twice, and the last row has no n.
  binds({"n__id INTEGER", "m__id INTEGER"}, "(1, 3, 1), (2, 1, 2), (3, 3, 2), (4, NULL, 1)");
  const std::string q = "MATCH (n), (m) CREATE (:Log) RETURN ";
  const auto select = select_of(last_block_plan(q + "n, count(*) + 1 AS c ORDER BY n"));
  EXPECT_EQ(select.column_flags, (std::vector<std::uint8_t>{1, 0}));
  EXPECT_EQ(run(select.select_sql),
            "n|c\n"
            "33:{\"identity\":1,\"labels\":[\"Person\"],\"properties\":{\"age\":41,\"name\":\"Ann\"},\"elementId\":\"1\"}|2\n"
            "33:{\"identity\":3,\"labels\":[\"P\"],\"properties\":{\"name\":\"x\"},\"elementId\":\"3\"}|3\n"
            "NULL|2");
  // Name 'x' covers rows 1 and 3 with two different m. The NULL group is row 4 alone, where
  // count(n) skips the NULL but m still counts once. Equal sort keys keep first-row order, so of
  // the two 'x!' groups the one from row 1 comes first.
  const std::pair<std::string, std::string> cases[] = {
      {"n.name AS k, count(n) AS c, count(DISTINCT m) AS d", "k|c|d\n'x'|2|2\n'Ann'|1|1\nNULL|0|1"},
      {"m.name AS k, collect(n.name) AS names", "k|names\n'Ann'|03:[\"x\"]\nNULL|03:[\"Ann\",\"x\"]"},
      {"collect(n)[0].name AS first, size(collect(m)) AS s", "first|s\n'x'|4"},
      {"m, n.name + '!' AS k, count(*) AS c ORDER BY k",
       "m|k|c\n"
       "33:{\"identity\":2,\"labels\":[],\"properties\":{},\"elementId\":\"2\"}|'Ann!'|1\n"
       "33:{\"identity\":1,\"labels\":[\"Person\"],\"properties\":{\"age\":41,\"name\":\"Ann\"},\"elementId\":\"1\"}|'x!'|1\n"
       "33:{\"identity\":2,\"labels\":[],\"properties\":{},\"elementId\":\"2\"}|'x!'|1\n"
       "33:{\"identity\":1,\"labels\":[\"Person\"],\"properties\":{\"age\":41,\"name\":\"Ann\"},\"elementId\":\"1\"}|NULL|1"},
      {"n.name AS k, count(*) * 10 + size(n.name) AS c", "k|c\n'x'|21\n'Ann'|13\nNULL|NULL"},
  };
  for (const auto& [tail, expected] : cases) EXPECT_EQ(returned(q + tail), expected) << tail;

  const std::string counted = select_of(last_block_plan(q + "count(DISTINCT n) AS c, count(*) AS a")).select_sql;
  EXPECT_NE(counted.find("COUNT(DISTINCT " + sql::equality_key_sql("b.\"n__id\"") + ")"), std::string::npos) << counted;
  EXPECT_NE(counted.find("COUNT(1)"), std::string::npos) << counted;
  // Without a grouping key there must be no GROUP BY: SQLite then returns one row even for an
  // empty table, whereas a grouped SELECT would return none.
  EXPECT_EQ(counted.find("GROUP BY"), std::string::npos) << counted;
}

TEST_F(ReturnAggregates, RefusedShapes) {
  // An empty table is enough: the refusal is raised before any SQL runs, and `returned` turns it
  // into text.
  binds({"a__id INTEGER", "r__id INTEGER", "b__id INTEGER"}, "");
  const std::pair<std::string, std::string> cases[] = {
      {"sum(type(r))", "unsupported Stage5 shape: RETURN aggregates: SUM/AVG/MIN/MAX over type(r) not supported"},
  };
  for (const auto& [items, message] : cases)
    EXPECT_EQ(returned("MATCH p = (a)-[r]->(b) CREATE (:Log) RETURN " + items), "engine error: " + message) << items;
  EXPECT_EQ(returned("MATCH (a)-[r]->(b) CREATE (:Log) RETURN collect(type(r)) AS t, count(type(r)) AS c"),
            "t|c\n03:[]|0");
}

// Path items group by their value: two binds rows holding the same one-step
// path (1)-[1]->(2) make one group.
TEST_F(ReturnAggregates, PathItemsGroup) {
  binds({"a__id INTEGER", "r__id INTEGER", "b__id INTEGER"}, "(1, 1, 1, 2), (2, 1, 1, 2)");
  exec(path_table_ddl(0).c_str());
  // Each path takes three rows, led by the binds row number and the position: node 1 at 0,
  // relationship 1 at 1, node 2 at 2.
  exec("INSERT INTO __path_0 VALUES (1, 0, 1, NULL, NULL), (1, 1, NULL, 1, 1), (1, 2, 2, NULL, NULL), "
       "(2, 0, 1, NULL, NULL), (2, 1, NULL, 1, 1), (2, 2, 2, NULL, NULL)");
  const std::string q = "MATCH p = (a)-[r]->(b) CREATE (:Log) RETURN ";
  EXPECT_EQ(returned(q + "length(p) AS l, count(*) AS c"), "l|c\n1|2");
  EXPECT_EQ(returned(q + "size(nodes(p)) AS s, count(*) AS c"), "s|c\n2|2");
}

}  // namespace
}  // namespace zarn::staged
