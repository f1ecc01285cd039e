// Values a projection must get right whichever route plans it: sums over no
// number, the type of a relationship deleted earlier in the statement,
// integers carried through a WITH, and arithmetic inside list elements.
// Statements with a write run staged; the others take the read path.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "owned_text.h"
#include "table_cells.h"
#include "zarn.h"

namespace projection_values_test {

struct QueryCase {
  const char* query;
  std::vector<std::string> cells;  // row after row, or {"error: <message>"}
};

// Every cell of the last statement's table, each statement run on the same
// fresh graph.
std::vector<std::string> cells_after(const char* setup, const char* query) {
  zarn_db* db = nullptr;
  char* err = nullptr;
  if (zarn_open(":memory:", &db, &err) != ZARN_OK) return {"open: " + zarn_test::take(err)};
  std::vector<std::string> out;
  zarn_table* table = nullptr;
  if (setup != nullptr && zarn_run(db, setup, &err) != ZARN_OK) {
    out = {"setup: " + zarn_test::take(err)};
  } else if (zarn_exec_one(db, query, &table, &err) != ZARN_OK) {
    out = {"error: " + zarn_test::take(err)};
  } else {
    out = zarn_test::table_cells(table);
    zarn_table_close(table);
  }
  zarn_close(db);
  return out;
}

TEST(ProjectionValues, SumOverNoNumberIsZero) {
  const QueryCase cases[] = {
      {"MATCH (n:Missing) RETURN sum(n.x) AS s", {"int:0"}},
      {"MATCH (n) RETURN sum(n.missing) AS s", {"int:0"}},
      {"UNWIND [] AS x RETURN sum(x) AS s", {"int:0"}},
      {"RETURN sum(null) AS s", {"int:0"}},
      {"CREATE (:T) WITH 1 AS one UNWIND [null] AS x RETURN sum(x) AS s", {"int:0"}},
  };
  for (const QueryCase& c : cases) EXPECT_EQ(cells_after("CREATE ({v: 1})", c.query), c.cells) << c.query;
}

TEST(ProjectionValues, DeletedRelationshipKeepsItsType) {
  const char* setup = "CREATE (:A)-[:T]->(:B), (:A)-[:U]->(:B)";
  const QueryCase cases[] = {
      {"MATCH ()-[r:T]->() DELETE r RETURN type(r), count(*)", {"text:T", "int:1"}},
      {"MATCH ()-[r]->() DELETE r RETURN type(r) AS t ORDER BY t", {"text:T", "text:U"}},
      {"MATCH (a:A)-[r]->() DETACH DELETE a RETURN collect(type(r)) AS l", {"json:[\"T\",\"U\"]"}},
      // Carried through a WITH to a later block.
      {"MATCH ()-[r:U]->() DELETE r WITH r RETURN type(r) AS t", {"text:U"}},
  };
  for (const QueryCase& c : cases) EXPECT_EQ(cells_after(setup, c.query), c.cells) << c.query;
}

TEST(ProjectionValues, WithCarriesIntegersAsIntegers) {
  const QueryCase cases[] = {
      {"CREATE (:T) WITH abs(-3) AS a MATCH (t:T) RETURN a", {"int:3"}},
      {"CREATE (:T) WITH abs(-3.5) AS a MATCH (t:T) RETURN a", {"float:3.500000"}},
      {"UNWIND [-2, 2.5] AS x CREATE (:T) WITH abs(x) AS a RETURN a", {"int:2", "float:2.500000"}},
      {"UNWIND [1, 2.5] AS x CREATE (:T) WITH x * 2 AS a RETURN a", {"int:2", "float:5.000000"}},
  };
  for (const QueryCase& c : cases) EXPECT_EQ(cells_after(nullptr, c.query), c.cells) << c.query;
}

TEST(ProjectionValues, ListElementArithmetic) {
  const QueryCase cases[] = {
      {"CREATE (:T) RETURN [x IN [7] | x / 2] AS l", {"json:[3]"}},
      {"CREATE (:T) RETURN [x IN ['a'] | x / 2] AS l", {"error: TypeError: division operands must be numeric"}},
      {"CREATE (:T) RETURN [x IN [5.5] | x % 2] AS l", {"json:[1.5]"}},
      {"CREATE (:T) RETURN [x IN [-7] | x % 3] AS l", {"json:[-1]"}},
  };
  for (const QueryCase& c : cases) EXPECT_EQ(cells_after(nullptr, c.query), c.cells) << c.query;
}

}  // namespace projection_values_test
