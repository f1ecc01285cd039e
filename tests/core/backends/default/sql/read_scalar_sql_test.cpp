// Scalar expressions of a read query: the SQL written for IR lowered from real
// Cypher, and what SQLite makes of it with the registered functions.

#include "core/backends/default/entity_value_function.h"
#include "core/backends/default/sql/read_scalar_sql.h"

#include <gtest/gtest.h>

#include "base/engine_error.h"
#include "core/backends/default/sql/cypher_ops.h"
#include "core/backends/default/sql/function_calls.h"
#include "scalar_sql_test_support.h"
#include "types/sql_functions/sql_function_test_support.h"

namespace zarn::sql {
namespace {

using engine::ir::IRBinOp;
using engine::ir::IRExpr;
using testing::ReadScope;
using types::testing::SqlFunctionTest;

// Writes Cypher expressions as SQL through a ReadScope, then either lets SQLite evaluate them or
// compares the text. The scope hands out table aliases and remembers them, so tests that compare
// several texts share one scope, while value_of and json_of take a fresh one for each expression.
// The fixture supplies empty graph tables, which one test fills with a single node. Failure tests
// pass hand-built IR straight to the writer and compare the error message.
class ReadScalarSql : public SqlFunctionTest {
 protected:
  // The graph tables the generated subqueries name, empty.
  void SetUp() override {
    // The override replaces the base SetUp, so that one is called explicitly, before db_ and exec
    // are used.
    SqlFunctionTest::SetUp();
    backend::register_entity_value_function(db_);
    // Value columns have no declared type, so SQLite stores what is inserted without converting
    // its storage class.
    exec("CREATE TABLE key_dict(id INTEGER PRIMARY KEY, name TEXT);"
         "CREATE TABLE node_property(node_id, key_id, value);"
         "CREATE TABLE edge_property(edge_id, key_id, value);"
         "CREATE TABLE node(id INTEGER PRIMARY KEY, label_group_id);"
         "CREATE TABLE label_group(id INTEGER PRIMARY KEY, labels_json TEXT);"
         "CREATE TABLE label_group_member(group_id, type_id);"
         "CREATE TABLE label_type(id INTEGER PRIMARY KEY, type TEXT);"
         "CREATE TABLE edge(id INTEGER PRIMARY KEY, from_node, to_node, type_id);"
         "CREATE TABLE edge_type(id INTEGER PRIMARY KEY, type TEXT);");
  }
  // The value of a pattern-free expression, as an SQL literal; lists and
  // maps as their JSON text.
  std::string value_of(std::string_view cypher) { return eval(ReadScope().sql(cypher)); }
  // The conversion applies to scalars as well: a string comes back with JSON quotes inside the SQL
  // ones, as in '"x"'.
  std::string json_of(std::string_view cypher) { return eval(value_to_json_text_sql(ReadScope().sql(cypher))); }
};

// Takes the scope by reference, so aliases and variables stay the same over several calls.
// Returning "no failure" makes a missing error show up as an ordinary mismatch.
std::string read_failure_of(ReadScope& scope, const IRExpr& expr) {
  try {
    scalar_expr_sql_inner(expr, scope.context());
    return "no failure";
  } catch (const EngineError& e) {
    return e.message();
  }
}

TEST_F(ReadScalarSql, EvaluatesAsCypher) {
  // Booleans are one-byte blobs here, which keeps true apart from the integer 1. 5 IN [1, null] is
  // NULL because the null might be 5, whereas 1 IN [1, null] is settled by the match. Index -1
  // reads the last element, and 3 or -4 falls outside a list of three and gives NULL. The
  // remainder takes the sign of the dividend, so -7 % 2 is -1. Comparing 0.0 / 0.0 with 1 gives
  // false, not NULL, so the quotient must not turn into a null on the way.
  const types::testing::SqlCase cases[] = {
      {"5 IN [1, null]", "NULL"},
      {"1 IN [1, null]", "X'01'"},
      {"'abc' ENDS WITH 'abcd'", "X'00'"},
      {"'abc' STARTS WITH 'ab'", "X'01'"},
      {"[1,2,3][-1]", "3"},
      {"[1,2,3][3]", "NULL"},
      {"[1,2,3][-4]", "NULL"},
      {"[true, false][0]", "X'01'"},
      {"head([true]) = true", "X'01'"},
      {"last([true, false]) = false", "X'01'"},
      {"head([])", "NULL"},
      {"{a: 1}['a']", "1"},
      {"-7 % 2", "-1"},
      {"5.5 % 2", "1.5"},
      {"'a' + 1", "'a1'"},
      {"size('héllo')", "5"},
      {"size([1, 2])", "2"},
      {"size(7)", "error: TypeError: size() argument must be a list or a string"},
      {"ceil(2.0)", "2.0"},
      {"ceil(-2.5)", "-2.0"},
      {"ceil(2.1)", "3.0"},
      {"ceil(1)", "1.0"},
      {"ceil(null)", "NULL"},
      {"CASE WHEN 1 = 2 THEN 'a' WHEN null THEN 'b' ELSE 'c' END", "'c'"},
      {"CASE 2 WHEN 1 THEN 'a' WHEN 2 THEN 'b' ELSE 'c' END", "'b'"},
      {"null IS NULL", "X'01'"},
      {"reverse('abc')", "'cba'"},
      {"coalesce(null, 2)", "2"},
      {"0.0 / 0.0 = 1", "X'00'"},
  };
  for (const auto& c : cases) {
    std::string got;
    try {
      got = value_of(c.expr);
    } catch (const EngineError& e) {
      // The prefix differs from the "error: " that the size(7) case expects, so a failure while
      // writing the SQL cannot pass for one raised while running it. Catching it here also lets
      // the remaining cases run.
      got = "engine error: " + e.message();
    }
    EXPECT_EQ(got, c.expected) << c.expr;
  }
}

TEST_F(ReadScalarSql, ListsComeBackAsJson) {
  // split keeps the empty piece after a trailing separator, and an empty separator leaves the
  // string whole. range(5, 1) counts upwards by default and so is empty. Map keys come back
  // sorted, and 2.0 keeps its decimal point.
  const types::testing::SqlCase cases[] = {
      {"split('a,b,', ',')", R"('["a","b",""]')"},
      {"split('abc', '')", R"('["abc"]')"},
      {"range(1, 5, 2)", "'[1,3,5]'"},
      {"range(5, 1)", "'[]'"},
      {"range(5, 1, -2)", "'[5,3,1]'"},
      {"[1.0]", "'[1.0]'"},
      {"[true, null, 1, 2.0, 'x']", R"('[true,null,1,2.0,"x"]')"},
      {"[[1]][0]", "'[1]'"},
      {"reverse([1, 'a', [2]])", R"('[[2],"a",1]')"},
      {"keys({b: 1, a: 2})", R"('["a","b"]')"},
      {"[1, 2, 3][1..]", "'[2,3]'"},
  };
  for (const auto& c : cases) EXPECT_EQ(json_of(c.expr), c.expected) << c.expr;
  // Goes through value_of so that the SQL NULL itself is checked, before any JSON conversion.
  EXPECT_EQ(value_of("split(null, ',')"), "NULL");
}

TEST_F(ReadScalarSql, LongPlusChainIsOneFlatCall) {
  std::string chain = "1";
  // The starting 1 and a hundred additions make 101 operands, hence the sum 101.
  for (int i = 0; i < 100; ++i) chain += " + 1";
  EXPECT_EQ(value_of(chain), "101");
  ReadScope scope;
  // These operands fix the aliases first; the calls below reuse them because they share the scope.
  const std::string a = scope.sql("id(n)"), b = scope.sql("id(m)"), c = scope.sql("id(r)");
  // Three operands become one chain call and two use the binary form. A subtraction ends the
  // chain, so its left side is again a plain pair.
  EXPECT_EQ(scope.sql("id(n) + id(m) + id(r)"), cypher_plus_chain_sql(std::vector<std::string>{a, b, c}));
  EXPECT_EQ(scope.sql("id(n) + id(m)"), cypher_plus_sql(a, b));
  EXPECT_EQ(scope.sql("(id(n) + id(m)) - id(r)"), cypher_sub_sql(cypher_plus_sql(a, b), c));
}

// Node values over a one-node graph: the row t0 stands for the joined node row.
TEST_F(ReadScalarSql, NodeValuesReadTheGraph) {
  // Type 1 is B and type 2 is A, so the expected label order A, B differs from the order of the
  // ids.
  exec("INSERT INTO key_dict VALUES (1, 'name');"
       "INSERT INTO node VALUES (5, 1);"
       "INSERT INTO label_type VALUES (1, 'B'), (2, 'A');"
       "INSERT INTO label_group VALUES (1, '[\"A\",\"B\"]');"
       "INSERT INTO label_group_member VALUES (1, 1), (1, 2);"
       "INSERT INTO node_property VALUES (5, 1, 'x');");
  // A new scope for each expression makes n the first node variable and so t0, the alias of the
  // appended row. With a shared scope that had already met another node, n would get an alias that
  // this FROM does not define.
  const auto over_node = [&](std::string_view cypher) {
    ReadScope scope;
    return eval(value_to_json_text_sql(scope.sql(cypher)) + " FROM (SELECT 5 AS node_id) t0");
  };
  EXPECT_EQ(over_node("[n]"),
            R"('[{"identity":5,"labels":["A","B"],"properties":{"name":"x"},"elementId":"5","__zarn$type":"node"}]')");
  EXPECT_EQ(over_node("properties(n)"), R"('{"name":"x"}')");
  EXPECT_EQ(over_node("n.name"), R"('"x"')");
  EXPECT_EQ(over_node("n['na' + 'me']"), R"('"x"')");
  EXPECT_EQ(over_node("labels(n)"), R"('["A","B"]')");
}

TEST(ReadScalarSqlText, GraphVariablesAndOperators) {
  ReadScope scope;
  EXPECT_EQ(scope.sql("id(m)"), "t0.node_id");
  EXPECT_EQ(scope.sql("id(n)"), "t1.node_id");  // aliases in order of first use
  EXPECT_EQ(scope.sql("id(m)"), "t0.node_id");
  EXPECT_EQ(scope.sql("id(r)"), "e0.id");
  EXPECT_EQ(scope.sql("type(r)"), "e0t.type");
  // The expected text takes its operands from the same scope, so aliases agree and only the
  // wrapping call is under test.
  EXPECT_EQ(scope.sql("n.a % m.b"), "zarn_cypher_mod((" + scope.sql("n.a") + "), (" + scope.sql("m.b") + "))");
  EXPECT_EQ(scope.sql("rand()"), cypher_rand_sql());
  EXPECT_EQ(scope.sql("coalesce(n.a, m.b)"), "coalesce(" + scope.sql("n.a") + ", " + scope.sql("m.b") + ")");
}

TEST(ReadScalarSqlText, UnknownVariablesFail) {
  ReadScope scope;
  // value and node_id are also column names in the graph tables. Written through unchecked, such a
  // name could silently bind to a column instead of failing.
  EXPECT_EQ(read_failure_of(scope, IRExpr(IRExpr::Var{"value"})), "scalar_expr_sql_inner: unresolved variable value");
  EXPECT_EQ(read_failure_of(scope, IRExpr(IRExpr::Var{"node_id"})),
            "scalar_expr_sql_inner: unresolved variable node_id");
  EXPECT_EQ(read_failure_of(scope, IRExpr(IRExpr::Graph{engine::ir::GraphSelector::NodeId{"q"}})),
            "id(node): unknown node variable q");
  // n is a known node variable, yet it is refused as an edge: the two kinds are looked up
  // separately.
  EXPECT_EQ(read_failure_of(scope, IRExpr(IRExpr::Graph{engine::ir::GraphSelector::EdgeType{"n"}})),
            "type(edge): unknown edge variable n");
  // The braces in the property name must reach the message unchanged, not be taken as a format
  // placeholder.
  EXPECT_EQ(read_failure_of(scope, IRExpr(IRExpr::Graph{engine::ir::GraphSelector::StartNodeProp{"q", "a{b}"}})),
            "startNode(edge).a{b}: unknown edge variable q");
  EXPECT_EQ(read_failure_of(scope, IRExpr(IRExpr::RuntimeNodeRef{"r"})), "node reference to unknown node variable r");
}

TEST(ReadScalarSqlText, DeepTreesAreRefused) {
  IRExpr expr(IRExpr::Const{ql::PrimV(std::int64_t{1})});
  // Each turn moves the previous tree into a new Abs, giving 3000 levels. The writer must stop
  // with an error before its recursion exhausts the stack.
  for (int i = 0; i < 3000; ++i) expr = IRExpr(IRExpr::Abs{std::move(expr)});
  ReadScope scope;
  EXPECT_NE(read_failure_of(scope, expr).find("nested too deeply"), std::string::npos);
}

}  // namespace
}  // namespace zarn::sql
