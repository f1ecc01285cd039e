// WITH with aggregates: the next binds table created and filled from a
// hand-built binds table on a real connection.
#include "core/backends/default/staged/stage5/with_aggregates.h"

#include <gtest/gtest.h>

#include "core/backends/default/staged/stage5/stage5_fixture.h"

namespace zarn::staged {
namespace {

using testing::block_plan;

// Runs the WITH of a query's first block and describes the table it leaves behind as text, so one
// string comparison covers column names, declared types, row numbers and values. `binds` must fill
// the source table first, and `handed_over` then executes the emitted steps in their order. Names
// come from the handover but types from SQLite itself, so the two have to agree.
class WithAggregates : public testing::Stage5Return {
 protected:
  // The next binds table filled by the first block's WITH: its columns
  // with their declared types, then its rows.
  std::string handed_over(const std::string& query) {
    try {
      const engine::ir::HybridPlan plan = block_plan(query, 0);
      const ProjectionScope scope{nullptr, &stage3_, &plan, nullptr};
      const WithHandover handover = emit_with_aggregates(scope, *plan.projection);
      for (const engine::Op& step : handover.steps) exec(std::get<engine::op::Exec>(step).sql.c_str());
      std::string columns;
      for (const std::string& column : handover.next.columns)
        columns += (columns.empty() ? "" : ", ") + column + " " +
                   run_value("SELECT type FROM pragma_table_info('__binds_2') WHERE name = '" + column + "'");
      return columns + "\n" + run("SELECT * FROM __binds_2 ORDER BY __rn");
    } catch (const EngineError& e) {
      return "engine error: " + e.message();
    }
  }
  // The one value of a one-row, one-column query.
  std::string run_value(const std::string& sql) {
    const std::string table = run(sql);
    const std::string value = table.substr(table.find('\n') + 1);
    // Text comes back from `run` as a quoted SQL literal, so 'BLOB' becomes BLOB; the size test
    // keeps a lone quote from being cut.
    return value.size() > 1 && value.front() == '\'' ? value.substr(1, value.size() - 2) : value;
  }
};

TEST_F(WithAggregates, GroupsBecomeTheNextRows) {
  binds({"__unwind__id INTEGER", "x__value BLOB"},
        "(1, NULL, 2), (2, NULL, 1), (3, NULL, 2), (4, NULL, 3), (5, NULL, 2)");
  const std::string unwind = "UNWIND [0] AS x CREATE (:N) ";
  // x is 2 three times, and 1 and 3 once each. For ORDER BY x LIMIT 2 the paging keeps 1 and 2 and
  // the filter then leaves 1; filtering first would have kept both 1 and 3. A plain count is
  // declared INTEGER, but count(*) + 1 gets a BLOB column.
  const std::pair<std::string, std::string> cases[] = {
      {"WITH x, count(*) AS c WHERE c > 1 RETURN x", "x BLOB, c INTEGER\n__rn|x|c\n1|2|3"},
      {"WITH x, count(*) AS c RETURN x", "x BLOB, c INTEGER\n__rn|x|c\n1|2|3\n2|1|1\n3|3|1"},
      {"WITH x, count(*) AS c ORDER BY x DESC SKIP 1 RETURN x", "x BLOB, c INTEGER\n__rn|x|c\n1|2|3\n2|1|1"},
      // The WHERE filters the groups the paging kept, numbered afresh.
      {"WITH x, count(*) AS c ORDER BY x LIMIT 2 WHERE c = 1 RETURN x", "x BLOB, c INTEGER\n__rn|x|c\n1|1|1"},
      {"WITH collect(x) AS l, count(*) + 1 AS n RETURN l", "l BLOB, n BLOB\n__rn|l|n\n1|03:[2,1,2,3,2]|6"},
      {"WITH sum(x) AS s WHERE s > 100 RETURN s", "s BLOB\n__rn|s"},
  };
  for (const auto& [tail, expected] : cases) EXPECT_EQ(handed_over(unwind + tail), expected) << tail;

  binds({"__unwind__id INTEGER", "x__value BLOB"}, "");
  // Without a key, empty input still forms one group, so row 1 holds count 0.
  EXPECT_EQ(handed_over(unwind + "WITH count(*) AS c RETURN c"), "c INTEGER\n__rn|c\n1|0");
}

TEST_F(WithAggregates, GraphItemsCarryTheirIds) {
  binds({"n__id INTEGER"}, "(1, 3), (2, 1), (3, 3)");
  // The node goes on as its id in n__id, with no column for its value.
  EXPECT_EQ(handed_over("MATCH (n) CREATE (:Log) WITH n, count(*) AS c, n.name AS k RETURN n"),
            "n__id INTEGER, c INTEGER, k BLOB\n__rn|n__id|c|k\n1|3|2|'x'\n2|1|1|'Ann'");
  // Inside a list a node has no id column to travel in, so the whole value is stored, tagged as a
  // node. Node 3 is listed twice because collect keeps duplicates.
  EXPECT_EQ(handed_over("MATCH (n) CREATE (:Log) WITH n.name AS k, collect(n) AS ns WHERE size(ns) > 1 RETURN k"),
            "k BLOB, ns BLOB\n__rn|k|ns\n1|'x'|03:[{\"identity\":3,\"labels\":[\"P\"],\"properties\":{\"name\":\"x\"},"
            "\"elementId\":\"3\",\"__zarn$type\":\"node\"},{\"identity\":3,\"labels\":[\"P\"],\"properties\":"
            "{\"name\":\"x\"},\"elementId\":\"3\",\"__zarn$type\":\"node\"}]");
}

}  // namespace
}  // namespace zarn::staged
