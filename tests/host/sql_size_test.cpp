// Generated SQL grows linearly with the expression. Many forms test an
// operand before they use it (the arms of a CASE, NULL and type checks, IN
// over a list), and booleans are converted between SQL truth and the stored
// form; written out at every use, an operand would multiply the SQL with each
// level of nesting. Each form here is nested eight deep: the SQL that EXPLAIN
// shows must stay a small multiple of the single form's, on both read
// routes, and the nested expression must keep its value.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "env_scope.h"
#include "explain_texts.h"
#include "memory_db_test.h"

namespace {

using Cells = std::vector<std::string>;

// X stands for the nested operand; over n.v = 1 every form nested eight
// times yields `value`.
struct NestedForm {
  const char* form;
  const char* value;
};

std::string nested(const std::string& form, int depth) {
  std::string expr = "n.v";
  for (int level = 0; level < depth; ++level) {
    std::string next = form;
    next.replace(next.find('X'), 1, "(" + expr + ")");
    expr = std::move(next);
  }
  return expr;
}

class SqlSizeTest : public zarn_test::MemoryDbTest {
 protected:
  void SetUp() override {
    MemoryDbTest::SetUp();
    ASSERT_EQ(run("CREATE (:N {v: 1})"), "ok");
    ASSERT_EQ(run("UNWIND range(12, 210) AS i CREATE (:N {v: i})"), "ok");
  }

  std::size_t sql_size(const std::string& expr) {
    return zarn_test::explained_sql(db_, "MATCH (n:N) RETURN " + expr + " AS r").size();
  }
  Cells value_at_one(const std::string& expr) {
    return cells(("MATCH (n:N) WHERE n.v = 1 RETURN " + expr + " AS r").c_str());
  }
};

TEST_F(SqlSizeTest, NestedFormsGrowLinearly) {
  const NestedForm forms[] = {
      {"CASE WHEN X IN [1, 2] THEN 1 ELSE 0 END", "int:1"},
      {"CASE WHEN 1 IN [X, 2] THEN 1 ELSE 0 END", "int:1"},
      {"CASE WHEN X = 1 THEN 1 ELSE 0 END", "int:1"},
      {"CASE WHEN NOT (X <> 1) AND true THEN 1 ELSE 0 END", "int:1"},
      {"CASE WHEN X IS NULL THEN 0 ELSE 1 END", "int:1"},
      {"CASE WHEN X IS NOT NULL OR false THEN 1 ELSE 0 END", "int:1"},
      {"CASE WHEN toString(X) STARTS WITH '1' THEN 1 ELSE 0 END", "int:1"},
      {"CASE WHEN toString(X) ENDS WITH '1' THEN 1 ELSE 0 END", "int:1"},
      {"CASE WHEN toString(X) CONTAINS '1' THEN 1 ELSE 0 END", "int:1"},
      {"CASE X WHEN 1 THEN 1 WHEN 2 THEN 2 ELSE 0 END", "int:1"},
      {"CASE WHEN toBoolean(toString(X = 1)) THEN 1 ELSE 0 END", "int:1"},
      {"X / 1", "int:1"},
      {"X + 0", "int:1"},
      {"sign(X)", "int:1"},
      {"coalesce(X, 2)", "int:1"},
      {"head([X, 2])", "int:1"},
      {"last([2, X])", "int:1"},
      {"[X, 2][0]", "int:1"},
      {"head(reverse([2, X]))", "int:1"},
      {"head([y IN [X] | y])", "int:1"},
      {"CASE WHEN any(y IN [X] WHERE y = 1) THEN 1 ELSE 0 END", "int:1"},
      {"{a: X}.a", "int:1"},
      {"size(split(toString(X), ','))", "int:1"},
      {"size(reverse(toString(X)))", "int:1"},
      {"size(range(1, X))", "int:1"},
      {"duration({days: X}).days", "int:1"},
  };
  for (const char* route : {"1", "0"}) {
    const zarn_test::EnvScope scope(zarn_test::kReadFastPathSwitch, route);
    for (const NestedForm& f : forms) {
      const std::size_t one = sql_size(nested(f.form, 1));
      const std::size_t eight = sql_size(nested(f.form, 8));
      // Linear growth keeps eight levels within eight times one level plus
      // the statement's fixed part; doubling per level would pass 100 times.
      EXPECT_LT(eight, 12 * one) << f.form << " on route " << route;
      EXPECT_EQ(value_at_one(nested(f.form, 8)), Cells{f.value}) << f.form << " on route " << route;
    }
  }
}

TEST_F(SqlSizeTest, NestedCaseOverInStaysSmall) {
  // Three levels took 1.56 MB of SQL (and 75 s over these 200 rows).
  const std::string three = nested("CASE WHEN X IN [1, 2, 3] THEN 1 ELSE 0 END", 3);
  for (const char* route : {"1", "0"}) {
    const zarn_test::EnvScope scope(zarn_test::kReadFastPathSwitch, route);
    EXPECT_LT(sql_size(three), 24U * 1024) << "route " << route;
    EXPECT_EQ(cells(("MATCH (n:N) RETURN " + three + " AS r, count(*) AS c ORDER BY r").c_str()),
              (Cells{"int:0", "int:199", "int:1", "int:1"}))
        << "route " << route;
  }
}

// A list an UNWIND computes and a node taken out of a path are written out
// once, whatever reads them.
TEST_F(SqlSizeTest, UnwoundListsAndPathNodesStaySmall) {
  ASSERT_EQ(run("MATCH (a:N {v: 1}), (b:N {v: 12}) CREATE (a)-[:R]->(b)"), "ok");
  const auto statement_size = [this](const std::string& cypher) {
    return zarn_test::explained_sql(db_, cypher).size();
  };
  const std::string list = "head([y IN [X] | y])";
  const auto unwound = [&](int depth) { return "MATCH (n:N) UNWIND [" + nested(list, depth) + "] AS u RETURN u"; };
  const std::string path = "MATCH p = (:N)-->(:N) WITH p RETURN ";
  for (const char* route : {"1", "0"}) {
    const zarn_test::EnvScope scope(zarn_test::kReadFastPathSwitch, route);
    EXPECT_LT(statement_size(unwound(8)), 12 * statement_size(unwound(1))) << "route " << route;
    EXPECT_EQ(cells((unwound(8) + " ORDER BY u LIMIT 1").c_str()), Cells{"int:1"}) << "route " << route;
    EXPECT_LT(statement_size(path + "last(nodes(p)).v AS v"), 6 * statement_size(path + "nodes(p) AS v"))
        << "route " << route;
    EXPECT_EQ(cells((path + "last(nodes(p)).v AS v").c_str()), Cells{"int:12"}) << "route " << route;
  }
}

}  // namespace
