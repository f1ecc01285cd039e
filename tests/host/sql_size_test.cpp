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

std::string nested(const std::string& form, int depth, const std::string& base = "n.v") {
  std::string expr = base;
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

// Each clause that holds an expression writes it once, whatever wraps it:
// an aggregate's argument, a grouping key, an ORDER BY key, a value a WITH
// hands over, a SET value. @ stands for the nested expression; over the row
// with n.v = 1 the clause yields `value` at every depth.
struct ClauseSlot {
  const char* clause;
  Cells value;
};

TEST_F(SqlSizeTest, NestedFormsStayLinearInEveryClause) {
  // Forms over n.v and forms over the node n itself (a value that may be a
  // reference, which equality and grouping resolve before comparing it).
  const char* value_forms[] = {
      "CASE WHEN X IN [1, 2] THEN 1 ELSE 0 END",
      "CASE WHEN NOT (X <> 1) AND true THEN 1 ELSE 0 END",
      "CASE WHEN X IS NOT NULL OR false THEN 1 ELSE 0 END",
      "CASE X WHEN 1 THEN 1 WHEN 2 THEN 2 ELSE 0 END",
  };
  const ClauseSlot value_clauses[] = {
      {"RETURN head(collect(@)) AS r", {"int:1"}},
      {"RETURN sum(@) AS r", {"int:1"}},
      {"RETURN count(DISTINCT @) AS r", {"int:1"}},
      {"RETURN min(@) AS r, max(@) AS s", {"int:1", "int:1"}},
      {"RETURN @ AS r, count(*) AS c", {"int:1", "int:1"}},
      {"RETURN n.v AS k, sum(@) AS r", {"int:1", "int:1"}},
      {"RETURN n.v % 2 AS k, count(*) AS c ORDER BY max(@)", {"int:1", "int:1"}},
      {"RETURN DISTINCT @ AS r", {"int:1"}},
      {"RETURN n.v AS k ORDER BY @", {"int:1"}},
      {"WITH sum(@) AS r RETURN r", {"int:1"}},
      {"WITH @ AS r, count(*) AS c RETURN r, c", {"int:1", "int:1"}},
      {"WITH n.v AS k, count(DISTINCT @) AS r RETURN r", {"int:1"}},
      {"WITH n ORDER BY @ LIMIT 1 RETURN n.v", {"int:1"}},
      {"SET n.w = @ RETURN n.w", {"int:1"}},
  };
  const char* node_forms[] = {"CASE WHEN X = n THEN n ELSE n END", "coalesce(X, n)"};
  const ClauseSlot node_clauses[] = {
      {"RETURN (@).v AS r", {"int:1"}},
      {"RETURN (@).v AS r, count(*) AS c", {"int:1", "int:1"}},
      {"RETURN size(collect(@)) AS r", {"int:1"}},
      {"RETURN count(DISTINCT @) AS r", {"int:1"}},
      {"RETURN n.v AS k ORDER BY (@).v", {"int:1"}},
      {"WITH @ AS m RETURN m.v", {"int:1"}},
      {"WITH @ AS m, count(*) AS c RETURN m.v, c", {"int:1", "int:1"}},
  };
  const auto statement = [](const char* clause, const std::string& form, const std::string& base, int depth) {
    std::string text = std::string("MATCH (n:N) WHERE n.v = 1 ") + clause;
    for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + 1))
      text.replace(at, 1, nested(form, depth, base));
    return text;
  };
  const auto check = [&](const char* form, const std::string& base, const ClauseSlot& slot, const char* route) {
    const std::string one = statement(slot.clause, form, base, 1);
    const std::string six = statement(slot.clause, form, base, 6);
    // Linear growth keeps six levels within six times one level.
    EXPECT_LT(zarn_test::explained_sql(db_, six).size(), 8 * zarn_test::explained_sql(db_, one).size())
        << six << " on route " << route;
    EXPECT_EQ(cells(six.c_str()), slot.value) << six << " on route " << route;
  };
  for (const char* route : {"1", "0"}) {
    const zarn_test::EnvScope scope(zarn_test::kReadFastPathSwitch, route);
    for (const char* form : value_forms) {
      for (const ClauseSlot& slot : value_clauses) check(form, "n.v", slot, route);
    }
    for (const char* form : node_forms) {
      for (const ClauseSlot& slot : node_clauses) check(form, "n", slot, route);
    }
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

// A grouping key holding a relationship list (a value that may hold
// references) is resolved once per row; it took 766 kB of SQL.
TEST_F(SqlSizeTest, GroupedRelationshipListStaysSmall) {
  ASSERT_EQ(run("MATCH (a:N {v: 1}), (b:N {v: 12}) CREATE (a)-[:R {w: 7}]->(b)"), "ok");
  const std::string match = "MATCH (a:N {v: 1})-[r*0..1]->(b:N) ";
  const std::string key = "[y IN r | y.w][0] AS c";
  for (const char* route : {"1", "0"}) {
    const zarn_test::EnvScope scope(zarn_test::kReadFastPathSwitch, route);
    EXPECT_LT(zarn_test::explained_sql(db_, match + "RETURN " + key + ", count(*) AS k").size(),
              3 * zarn_test::explained_sql(db_, match + "RETURN " + key).size())
        << "route " << route;
    EXPECT_EQ(cells((match + "RETURN " + key + ", count(*) AS k ORDER BY c").c_str()),
              (Cells{"int:7", "int:1", "null", "int:1"}))
        << "route " << route;
  }
}

}  // namespace
