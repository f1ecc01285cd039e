// Type errors end to end: queries Cypher refuses fail with the error kind in
// their message, on the RETURN-only path, the read path and the staged
// read-write path alike, and a failed write leaves the graph as it was.
// Alongside, results that used to come out wrong: percentileDisc keeps an
// integer element, RETURN * orders its columns by name and keeps the aliases
// of the WITH before it, and a name dropped by WITH can be bound again as a
// node.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "owned_text.h"
#include "table_cells.h"
#include "zarn.h"

namespace type_errors_test {

class TypeErrors : public ::testing::Test {
 protected:
  void SetUp() override {
    char* err = nullptr;
    ASSERT_EQ(zarn_open(":memory:", &db_, &err), ZARN_OK) << zarn_test::take(err);
  }
  void TearDown() override { zarn_close(db_); }

  // The cells of the one table the query gives, or "error: <message>".
  std::vector<std::string> cells(const std::string& cypher, const std::string& params_json = "") {
    zarn_query_params* params = zarn_query_params_new();
    char* err = nullptr;
    if (!params_json.empty()) {
      EXPECT_EQ(zarn_query_params_set_json(params, "p", 1, params_json.data(), params_json.size(), &err), ZARN_OK)
          << zarn_test::take(err);
    }
    zarn_exec_options options{0, 0, params};
    zarn_table* table = nullptr;
    std::vector<std::string> out;
    if (zarn_exec_one_with_options(db_, cypher.c_str(), &options, &table, &err) != ZARN_OK) {
      out = {"error: " + zarn_test::take(err)};
    } else {
      out = zarn_test::table_cells(table);
      zarn_table_close(table);
    }
    zarn_query_params_free(params);
    return out;
  }
  std::string run(const std::string& cypher) {
    char* err = nullptr;
    return zarn_run(db_, cypher.c_str(), &err) == ZARN_OK ? "ok" : zarn_test::take(err);
  }
  std::vector<std::string> columns(const std::string& cypher) {
    char* err = nullptr;
    zarn_table* table = nullptr;
    if (zarn_exec_one(db_, cypher.c_str(), &table, &err) != ZARN_OK) return {"error: " + zarn_test::take(err)};
    std::vector<std::string> out;
    for (size_t i = 0; i < zarn_table_column_count(table); ++i) {
      const char* name = nullptr;
      size_t length = 0;
      zarn_table_column_name(table, i, &name, &length);
      out.emplace_back(name, length);
    }
    zarn_table_close(table);
    return out;
  }

  zarn_db* db_ = nullptr;
};

struct FailingQuery {
  std::string cypher;
  std::string params;   // JSON of $p, or empty
  std::string message;  // a part of the error message
};

TEST_F(TypeErrors, QueriesCypherRefusesFailWithTheirKind) {
  const std::string not_indexable = "TypeError: InvalidArgumentType: only lists, maps, nodes";
  const std::string list_index = "TypeError: InvalidArgumentType: a list index must be an integer";
  const std::string map_key = "TypeError: InvalidArgumentType: a map or property key must be a string";
  const FailingQuery cases[] = {
      // Subscripts: the base must be indexable, the index of the right kind.
      {"WITH 123 AS list, 0 AS idx RETURN list[idx]", "", not_indexable},
      {"WITH 'abc' AS list RETURN list[0]", "", not_indexable},
      {"WITH $p AS list RETURN list[0]", "true", not_indexable},
      {"WITH [1, 2] AS list, 'a' AS idx RETURN list[idx]", "", list_index},
      {"WITH [1, 2] AS list, 1.0 AS idx RETURN list[idx]", "", list_index},
      {"WITH ['a'] AS list RETURN list[$p]", "{\"x\": 3}", list_index},
      {"WITH {a: 1} AS map, 0 AS key RETURN map[key]", "", map_key},
      {"UNWIND [[1], ['x']] AS l RETURN l[l[0]]", "", list_index},
      {"MATCH (n) RETURN n[0]", "", map_key},
      // Property access on a known non-map is refused before anything runs.
      {"WITH 123 AS n RETURN n.num", "",
       "TypeError: InvalidArgumentType: property access expects a node, relationship, map, or null, got an integer"},
      {"WITH [123, true] AS n RETURN n.num", "", "got a list"},
      // A name bound to a value is no node.
      {"WITH true AS n MATCH (n) RETURN n", "", "VariableTypeConflict: variable 'n' is a boolean, not a node"},
      {"WITH {x: []} AS n MATCH (n) RETURN n", "", "VariableTypeConflict: variable 'n' is a map, not a node"},
      {"MATCH (n) WITH [n] AS users MATCH (users)-->(m) RETURN m", "", "variable 'users' is a list"},
      {"WITH 'x' AS n CREATE (n)", "", "variable 'n' is a string"},
      // Arithmetic on non-numbers, and integer division by zero.
      {"RETURN 'a' * 2", "", "TypeError: multiplication operands must be numeric"},
      {"UNWIND ['a'] AS s RETURN s - 1", "", "TypeError: subtraction operands must be numeric"},
      {"UNWIND [0] AS z RETURN 1 / z", "", "ArithmeticError: Integer division by zero"},
      {"UNWIND [0] AS z RETURN 7 % z", "", "ArithmeticError: Integer modulo by zero"},
  };
  ASSERT_EQ(run("CREATE ({k: 1})"), "ok");
  for (const auto& c : cases) {
    const std::vector<std::string> got = cells(c.cypher, c.params);
    ASSERT_EQ(got.size(), 1u) << c.cypher;
    EXPECT_TRUE(got[0].starts_with("error: ") && got[0].find(c.message) != std::string::npos)
        << c.cypher << " gave " << got[0];
  }
}

TEST_F(TypeErrors, FailedWritesLeaveTheGraphAsItWas) {
  const std::string not_storable = "TypeError: InvalidPropertyType";
  const FailingQuery cases[] = {
      {"CREATE (a) SET a.maplist = [{num: 1}]", "", not_storable},
      {"CREATE (a) SET a.lists = [[1], [2]]", "", not_storable},
      {"UNWIND [{a: 1}] AS m CREATE ({m: m})", "", not_storable},
      {"MATCH (a) WITH a, {k: 1} AS m SET a.m = m", "", not_storable},
      {"MATCH (a) WITH a, collect(a) AS l SET a.self = l", "", not_storable},
      {"UNWIND [0] AS z CREATE ({v: 1 / z})", "", "ArithmeticError: Integer division by zero"},
      {"UNWIND ['abc'] AS s MATCH (n) SET n.v = s[0]", "", "TypeError: InvalidArgumentType"},
      {"UNWIND ['abc'] AS s WITH s[0] AS c CREATE ({v: c})", "", "TypeError: InvalidArgumentType"},
  };
  ASSERT_EQ(run("CREATE ({k: 1})"), "ok");
  for (const auto& c : cases) {
    const std::string got = run(c.cypher);
    EXPECT_NE(got.find(c.message), std::string::npos) << c.cypher << " gave " << got;
    EXPECT_EQ(cells("MATCH (n) RETURN count(n), count(n.v), count(n.m), count(n.maplist), count(n.self)"),
              (std::vector<std::string>{"int:1", "int:0", "int:0", "int:0", "int:0"}))
        << c.cypher;
  }
}

TEST_F(TypeErrors, WellTypedNeighboursStillWork) {
  ASSERT_EQ(run("CREATE ({k: 1, list: [1.5, 2.5]})"), "ok");
  const struct {
    std::string cypher;
    std::vector<std::string> cells;
  } cases[] = {
      {"WITH {a: 1} AS m, 'a' AS k RETURN m[k], m.a", {"int:1", "int:1"}},
      {"WITH [1, 2, 3] AS l RETURN l[-1], l[5]", {"int:3", "null"}},
      {"WITH null AS n RETURN n.x, n[0]", {"null", "null"}},
      {"MATCH (n) RETURN n['k'], n.list[1]", {"int:1", "float:2.500000"}},
      {"WITH date('2020-01-02') AS d RETURN d['year']", {"int:2020"}},
      {"RETURN 2 * 3, 7 - 2.5, 1.0 / 0 > 1e308", {"int:6", "float:4.500000", "bool:true"}},
      // A name WITH drops can be bound again, as a node.
      {"WITH 1 AS n WITH 2 AS m MATCH (n) RETURN count(n), m", {"int:1", "int:2"}},
      {"WITH 1 AS n WITH n AS n, 2 AS m RETURN n + m", {"int:3"}},
      // percentileDisc returns the element it picks.
      {"UNWIND [1, 2, 3, 4] AS x RETURN percentileDisc(x, 0.5)", {"int:2"}},
      {"UNWIND [1.5, 2.5, 3.5] AS x RETURN percentileDisc(x, 1.0)", {"float:3.500000"}},
  };
  for (const auto& c : cases) EXPECT_EQ(cells(c.cypher), c.cells) << c.cypher;
  EXPECT_EQ(columns("WITH [1, 2] AS xs, [3] AS ys UNWIND xs AS x UNWIND ys AS y RETURN *"),
            (std::vector<std::string>{"x", "xs", "y", "ys"}));
  EXPECT_EQ(columns("MATCH (b) WITH b, 1 AS a RETURN *"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(columns("UNWIND [1] AS x WITH x, 1 AS a RETURN *"), (std::vector<std::string>{"a", "x"}));
}

}  // namespace type_errors_test
