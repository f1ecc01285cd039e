// Aggregating projections of staged statements end to end: each case runs
// one query on a fresh in-memory graph and reads every cell.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "owned_text.h"
#include "table_cells.h"
#include "zarn.h"

namespace staged_aggregates_test {

using zarn_test::table_cells;

// The cells form one flat list with no row boundaries, so the query's column count decides how
// they are read: text:b, int:2, text:a, int:1 is two rows of two columns.
struct AggregateCase {
  const char* query;
  std::vector<std::string> cells;  // row after row, or {"error: <message>"}
};

// Every cell of the query's table on a fresh graph.
std::vector<std::string> fresh_cells(const char* query) {
  zarn_db* db = nullptr;
  char* err = nullptr;
  // A failed open comes back as a single cell with its own prefix, so the caller's comparison
  // fails and prints the message.
  if (zarn_open(":memory:", &db, &err) != ZARN_OK) return {"open: " + zarn_test::take(err)};
  std::vector<std::string> out;
  zarn_table* table = nullptr;
  // A failing query also becomes one cell, which lets a case expect an error through the same
  // comparison as ordinary rows.
  if (zarn_exec_one(db, query, &table, &err) != ZARN_OK) {
    out = {"error: " + zarn_test::take(err)};
  } else {
    // The strings in out own their text, so they must be filled before the table is closed.
    out = table_cells(table);
    zarn_table_close(table);
  }
  // Success and failure both arrive here, and a table, if there was one, is closed before its
  // database.
  zarn_close(db);
  return out;
}

// The numbers tell grouping input from grouping output. LIMIT 3 ahead of sum(i) gives 1+2+3 = 6,
// where summing all ten rows would give 55. For x % 2 over 1, 2, 3, the even group has one row and
// the odd group two, so count(*) + 1 gives 2 and 3.
TEST(StagedAggregates, ReturnGroupsAndAggregates) {
  const AggregateCase cases[] = {
      {"UNWIND [1, 2, 2] AS x CREATE (:T) RETURN x, count(*)", {"int:1", "int:1", "int:2", "int:2"}},
      {"UNWIND [] AS x CREATE (:T) RETURN count(*)", {"int:0"}},
      {"CREATE (:T) WITH 1 AS one UNWIND [] AS x RETURN sum(x) AS s", {"int:0"}},
      {"UNWIND [1, 2, 3] AS x CREATE (:T) RETURN count(*) + 1 AS c, x % 2 AS k ORDER BY k",
       {"int:2", "int:0", "int:3", "int:1"}},
      {"UNWIND [3, 1, 2] AS x CREATE (:T) RETURN min(x), max(x), avg(x), collect(x)",
       {"int:1", "int:3", "float:2.000000", "json:[3,1,2]"}},
      {"UNWIND [1, 1, 2] AS x CREATE (:T) RETURN count(DISTINCT x) AS c, collect(DISTINCT x) AS l",
       {"int:2", "json:[1,2]"}},
      {"UNWIND [1.0, 2.0, 3.0, 4.0] AS x CREATE (:T) "
       "RETURN percentileDisc(x, 0.5) AS d, percentileCont(x, 0.5) AS c",
       {"float:2.000000", "float:2.500000"}},
      {"UNWIND [20, 40, 50] AS age CREATE (:T) RETURN [x IN collect(age) WHERE x > 30 | x * 2] AS l",
       {"json:[80,100]"}},
      {"UNWIND ['a', 'b', 'b'] AS x CREATE (:T) RETURN x, count(*) AS c ORDER BY c DESC",
       {"text:b", "int:2", "text:a", "int:1"}},
      {"CREATE (n:P {v: 1}), (:P {v: 2}) RETURN count(n) AS c, sum(n.v) AS s", {"int:1", "int:1"}},
      {"UNWIND [true, false, null] AS a CREATE (:T) RETURN size(collect(a)) AS s", {"int:2"}},
      {"UNWIND [1, 2] AS x CREATE (t:T {x: x}) RETURN t.x AS x, count(t) + 10 AS c ORDER BY x DESC",
       {"int:2", "int:11", "int:1", "int:11"}},
      // A comprehension's element shadows a projected alias of the same name.
      {"UNWIND [1, 2] AS v CREATE (:T) RETURN 5 AS x, [x IN collect(v) | x * 10] AS l", {"int:5", "json:[10,20]"}},
      // Paging before grouping stays before it.
      {"UNWIND range(1, 10) AS i WITH i LIMIT 3 RETURN sum(i) AS s", {"int:6"}},
  };
  // EXPECT_EQ lets the remaining cases run after a mismatch, and the streamed query names the one
  // that failed.
  for (const AggregateCase& c : cases) EXPECT_EQ(fresh_cells(c.query), c.cells) << c.query;
}

// Values computed in the WITH must reach the next block with their type and grouping intact. The
// sum 6 plus one is 7, doubled to 14. Halving collected integers 5 and 6 gives 2 and 3, while the
// same values times 1.0 give 2.5 and 3.0. In the true/false/null case collect drops null
// comparisons, so all() sees only true values.
TEST(StagedAggregates, WithGroupsHandTheNextBlockItsRows) {
  const AggregateCase cases[] = {
      {"UNWIND [true, false, null] AS a WITH collect(a) AS c RETURN size(c) AS s", {"int:2"}},
      {"UNWIND [1, 2, 2, 3, 3] AS x WITH x, count(*) AS c WHERE c > 1 RETURN x, c",
       {"int:2", "int:2", "int:3", "int:2"}},
      {"UNWIND [] AS x WITH count(*) AS c RETURN c", {"int:0"}},
      {"UNWIND ['a', 'b', 'b'] AS x WITH x, count(*) AS c ORDER BY c DESC LIMIT 1 RETURN x", {"text:b"}},
      {"CREATE (:T) WITH 1 AS one UNWIND [1, 2, 3] AS x WITH sum(x) + one AS s RETURN s * 2 AS d", {"int:14"}},
      {"UNWIND [true, false, null] AS a UNWIND [true, false, null] AS b "
       "WITH collect((a AND b) = (b AND a)) AS eq, collect(a <> b) AS neq "
       "RETURN all(x IN eq WHERE x) AND any(x IN neq WHERE x) AS result",
       {"bool:true"}},
      {"UNWIND [5, 6] AS v WITH [x IN collect(v) | x / 2] AS halves, collect(v * 1.0) AS fs "
       "RETURN halves, [f IN fs | f / 2] AS fhalves",
       {"json:[2,3]", "json:[2.5,3.0]"}},
      {"CREATE (n:P {name: 'a'}), (:P {name: 'b'}) WITH n, count(*) AS c RETURN n.name AS name, c",
       {"text:a", "int:1"}},
  };
  for (const AggregateCase& c : cases) EXPECT_EQ(fresh_cells(c.query), c.cells) << c.query;
}

}  // namespace staged_aggregates_test
