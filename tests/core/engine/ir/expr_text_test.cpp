// Column texts of analysed RETURN items and of lowered expressions.
#include "core/engine/ir/expr_text.h"

#include <gtest/gtest.h>

#include "core/engine/ir/lower_expr.h"
#include "cypher_expr.h"

namespace zarn::engine::ir {
namespace {

using testing::cypher_expr;

struct ColumnTextCase {
  std::string_view cypher;
  // nullopt means that the expression has no column text, which is different from an empty text.
  std::optional<std::string> text;
};

// The text is rebuilt from the tree, not copied from the query: COUNT becomes count, 1.0 becomes
// 1, a quote is doubled and the brackets in NOT (a IS NULL) go. An alias is used only when the
// expression under it has no text, so "a AS alias" gives "a" but an aliased CASE gives "alias".
TEST(IrExprText, RendersItemTexts) {
  const ColumnTextCase cases[] = {
      {"COUNT(DISTINCT n.name)", "count(DISTINCT n.name)"},
      {"n.name + 1", "n.name + 1"},
      {"'it\\'s'", "'it''s'"},
      {"[1, 2]", "[1, 2]"},
      {"['a', 'b']", "['a', 'b']"},
      {"[a, 1.0]", "[a, 1]"},
      {"{k: a, m: 0.5}", "{k: a, m: 0.5}"},
      {"null", "null"},
      {"NOT (a IS NULL)", "NOT a IS NULL"},
      {"-a % 2 ^ b", "-a % 2 ^ b"},
      {"a IN l AND s STARTS WITH 'x'", "a IN l AND s STARTS WITH 'x'"},
      {"a <> b OR a >= c", "a <> b OR a >= c"},
      {"startNode(r).name", "startNode(r).name"},
      {"l[0]", "l[0]"},
      {"n:Person:Admin", "n:Person:Admin"},
      {"a AS alias", "a"},
      {"CASE WHEN a = 1 THEN 1 END AS alias", "alias"},
      {"CASE WHEN a = 1 THEN 1 END", std::nullopt},
      {"[i IN l | i]", std::nullopt},
      {"$param", std::nullopt},
      {"s + 'x'", "s + 'x'"},
      {"(n.name).size", "(n.name).size"},
  };
  for (const ColumnTextCase& c : cases) {
    EXPECT_EQ(render_expr_text(cypher_expr(c.cypher)), c.text) << c.cypher;
  }
}

TEST(IrExprText, NestedPartWithoutTextShowsItsDebugRendering) {
  // render_expr_text gives nullopt for the comprehension alone; here just that inner part falls
  // back to its debug form, inside the normal "size(". Only the start is compared, which leaves
  // the rest of the debug form free to change.
  const std::string text = expr_column_text(cypher_expr("size([i IN l | i])"));
  EXPECT_TRUE(text.starts_with("size(ListComprehensionE")) << text;
  EXPECT_EQ(expr_column_text(cypher_expr("$param")), "ParameterE(\"param\")");
}

TEST(IrExprText, NamesIrColumns) {
  // These sets decide how a name is lowered: n and m as nodes, r as an edge, and a, found in
  // neither, as a plain value.
  const NameSet nodes{"n", "m"};
  const NameSet edges{"r"};
  const auto column = [&](std::string_view cypher) {
    return ir_column_name(lower_expr(cypher_expr(cypher), VarScopes::over(nodes, edges)));
  };
  const ColumnTextCase cases[] = {
      {"a", "a"},
      {"a.k", "a.k"},
      {"n.name", "n.name"},
      {"id(n)", "id(n)"},
      {"id(r)", "id(r)"},
      {"endNode(r).name", "endNode(r).name"},
      {"type(r)", "type(r)"},
      {"n:Person", "n:Person"},
      {"a + 1", std::nullopt},
  };
  for (const ColumnTextCase& c : cases) EXPECT_EQ(column(c.cypher), c.text) << c.cypher;

  // Builds the selector directly, so these names are checked without going through the parser or
  // lower_expr.
  const auto graph = [](GraphSelector selector) {
    return ir_column_name(IRExpr(IRExpr::Graph{std::move(selector)}));
  };
  EXPECT_EQ(graph(GraphSelector::StartNodeId{"r"}), "id(startNode(r))");
  EXPECT_EQ(graph(GraphSelector::KeyValueStrings{VarKind::Node, "n"}), "keyValueStrings(n)");
  EXPECT_EQ(graph(GraphSelector::PathRels{"p"}), "relationships(p)");
  EXPECT_EQ(graph(GraphSelector::PathLength{"p"}), "length(p)");
  EXPECT_EQ(ir_column_name(IRExpr(IRExpr::RuntimePathRef{"p"})), "p");
}

}  // namespace
}  // namespace zarn::engine::ir
