// Column texts of RETURN items written without AS, and of the lowered
// grouping values post-aggregation expressions read back by name.
#include "core/engine/ir/column_text.h"

#include <gtest/gtest.h>

#include "core/engine/ir/lower_expr.h"
#include "cypher_expr.h"

namespace zarn::engine::ir {
namespace {

using testing::cypher_expr;
using testing::where_expr;

// An empty text means that the function under test is expected to give no name.
struct ColumnTextCase {
  std::string_view cypher;
  std::optional<std::string> text;
};

TEST(ColumnTextTest, NamesUnaliasedItems) {
  // Arithmetic is written without spaces, while comparisons and connectives keep theirs. Strings
  // get single quotes with inner quotes doubled, so "it's" becomes 'it''s', and a whole float
  // loses its fraction, so 1.0 becomes 1. toUpper is lowered to toupper but startNode keeps its
  // capital, and COUNT() becomes count(*).
  const ColumnTextCase cases[] = {
      {"1 + 2", "1+2"},
      {"1.0", "1"},
      {"2.5", "2.5"},
      {"\"it's\"", "'it''s'"},
      {"[1, 2.0, 'a']", "[1, 2, 'a']"},
      {"['a', 'b']", "['a', 'b']"},
      {"[a, 1.0]", "[a, 1]"},
      {"toUpper(n.name)", "toupper(n.name)"},
      {"count(*)", "count(*)"},
      {"COUNT()", "count(*)"},
      {"count(DISTINCT n)", "count(DISTINCT n)"},
      {"COUNT(DISTINCT n.name)", "count(DISTINCT n.name)"},
      {"sum(n.age)", "sum(n.age)"},
      {"-a", "-a"},
      {"a * 2 ^ b", "a*2^b"},
      {"n.name + 1", "n.name+1"},
      {"s + 'x'", "s+'x'"},
      {"a = 1 AND b IS NULL", "a = 1 AND b IS NULL"},
      {"a <> b OR a >= c", "a <> b OR a >= c"},
      {"{k: a, l: [s], m: 0.5}", "{k: a, l: [s], m: 0.5}"},
      {"l[0]", "l[0]"},
      {"n:Person:Admin", "n:Person:Admin"},
      {"startNode(r).name", "startNode(r).name"},
      {"null", "null"},
      // Quantifiers are named as written, never by the internal call they
      // are analysed into.
      {"all(x IN [false, null] WHERE x)", "all(x IN [false, null] WHERE x)"},
      {"any(x IN l WHERE x > 1)", "any(x IN l WHERE x > 1)"},
      {"none(x IN l WHERE x.k = 'a')", "none(x IN l WHERE x.k = 'a')"},
      {"single(x IN [1, 2] WHERE x + 1 = 2)", "single(x IN [1, 2] WHERE x+1 = 2)"},
      {"[x IN l | x]", "[x IN l | x]"},
      {"[x IN [1, 2.0] WHERE x > 1 | x.k * 2]", "[x IN [1, 2] WHERE x > 1 | x.k*2]"},
      {"size([x IN l WHERE x])", "size([x IN l WHERE x])"},
      // No text of their own: the column is named otherwise.
      {"a XOR b", std::nullopt},
      {"NOT a", std::nullopt},
      {"a IN l", std::nullopt},
      {"CASE WHEN a THEN 1 END", std::nullopt},
      {"l[0..1]", std::nullopt},
      {"$param", std::nullopt},
  };
  for (const ColumnTextCase& c : cases) EXPECT_EQ(render_item_text(cypher_expr(c.cypher)), c.text) << c.cypher;
}

TEST(ColumnTextTest, OperandWithoutTextShowsItsCypherText) {
  // XOR has no rendered text of its own, so as an operand it falls back to its Cypher text. The
  // parentheses are not kept.
  EXPECT_EQ(render_item_text(where_expr("1 + (a XOR b)")).value_or("<none>"),
            "1+a XOR b");
  // render_item_text gives nothing for a parameter, as the table above shows; item_column_text
  // falls back to the Cypher text and so has a name here.
  EXPECT_EQ(item_column_text(cypher_expr("$param")), "$param");
  const std::string text = item_column_text(cypher_expr("[i IN l WHERE any(x IN i WHERE x) XOR b | i]"));
  // The quantifier shows as written, not as the rewrite analysis made of it.
  EXPECT_EQ(text, "[i IN l WHERE any(x IN i WHERE x) XOR b | i]");
}

TEST(ColumnTextTest, NamesIrColumns) {
  // The scopes decide how a name is lowered: n and m are nodes, r is a relationship, and other
  // names such as a are plain values.
  const NameSet nodes{"n", "m"};
  const NameSet edges{"r"};
  const auto column = [&](std::string_view cypher) {
    return ir_column_name(lower_expr(cypher_expr(cypher), VarScopes::over(nodes, edges)));
  };
  // The last row is a computed value, which has no name in its lowered form.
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
  for (const ColumnTextCase& c : cases) {
    EXPECT_EQ(column(c.cypher), c.text) << c.cypher;
    // A grouping value is read back under the name its written form gets.
    if (c.text) {
      // Both routes must give the same text: one names the lowered expression, the other the
      // expression as written. If they drifted apart, a lookup by name would miss the grouping
      // value. Rows without a lowered name are skipped, since the written form may still have a
      // text, as n.name + 1 does above.
      EXPECT_EQ(render_item_text(cypher_expr(c.cypher)), c.text) << c.cypher;
    }
  }

  // These selectors are built directly instead of being lowered from Cypher. Their names are
  // spelled as the calls that would produce the value, so a start node's id reads
  // id(startNode(r)).
  const auto graph = [](GraphSelector selector) {
    return ir_column_name(IRExpr(IRExpr::Graph{std::move(selector)}));
  };
  EXPECT_EQ(graph(GraphSelector::StartNodeId{"r"}), "id(startNode(r))");
  EXPECT_EQ(graph(GraphSelector::KeyValueStrings{VarKind::Node, "n"}), "keyValueStrings(n)");
  EXPECT_EQ(graph(GraphSelector::PathRels{"p"}), "relationships(p)");
  EXPECT_EQ(graph(GraphSelector::PathLength{"p"}), "length(p)");
  // A path held at run time is named by its variable alone.
  EXPECT_EQ(ir_column_name(IRExpr(IRExpr::RuntimePathRef{"p"})), "p");
}

}  // namespace
}  // namespace zarn::engine::ir
