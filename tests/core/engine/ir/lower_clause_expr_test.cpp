// SET values and dynamic CREATE property values lowered from real analysed
// trees.
#include "core/engine/ir/lower_clause_expr.h"

#include <gtest/gtest.h>

#include "base/engine_error.h"
#include "core/engine/ir/ir_debug.h"
#include "core/engine/ir/key_value_idiom.h"
#include "cypher_expr.h"

namespace zarn::engine::ir {
namespace {

using testing::cypher_expr;

// The dynamic lowering prints these slots, so m comes out as var: 1, while the SET lowering keeps
// the name and prints var: "m".
const NameSlots kClauseNodes{{"n", 0}, {"m", 1}};
const NameSlots kClauseEdges{{"r", 0}};
const NameSlots kClauseRows{{"a", 2}, {"s", 4}};

// Takes the lowering as a callable so that it runs inside the try block, together with the parsing
// of its text. An EngineError becomes text that the tables can compare; other exceptions escape
// and fail the test.
template <class F>
std::string or_message(F&& lower) {
  try {
    return debug_text(lower());
  } catch (const EngineError& error) {
    return "error: " + error.message();
  }
}

std::string set_value(std::string_view text) {
  const VarScopes graph = VarScopes::over(kClauseNodes, kClauseEdges);
  // SET lowering is told only whether a name is a row alias, so the slot numbers of kClauseRows do
  // not reach its output: NOT a prints Var("a"), not Var(2).
  const VarScopes::Membership rows = [](const std::string& name) { return kClauseRows.contains(name); };
  return or_message([&] { return lower_expr_hybrid(cypher_expr(text), HybridScope{graph, rows}); });
}

std::string dynamic_value(std::string_view text) {
  return or_message([&] { return lower_simple_expr(cypher_expr(text), kClauseRows, kClauseNodes, kClauseEdges); });
}

TEST(SetValueTest, LowersAndRefuses) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"id(m)", R"(Graph(NodeId { var: "m" }))"},
      {"x", R"(Var("x"))"},
      {"a.k", R"(RowField { alias: "a", field: "k" })"},
      {"NOT a", R"(Binary(Xor, Var("a"), Const(BoolV(true))))"},
      {"COALESCE(a)", R"(Var("a"))"},
      {"m", "error: Bare graph variable 'm' not allowed as scalar SET RHS (use a property or id())"},
      {"x.k", "error: Unknown variable 'x' in SET expression property access"},
      {"range(1)", "error: range() expects 2 or 3 args, got 1"},
      {"type(n)", "error: type() requires a relationship variable, got node 'n'"},
      {"count(DISTINCT a)", "error: Unsupported expression in SET: "},
  };
  for (const auto& [text, expected] : cases) {
    // Only the first expected.size() characters are compared, so an entry ending in a colon and a
    // space accepts whatever expression text follows. A result shorter than its entry still fails.
    EXPECT_EQ(set_value(text).substr(0, expected.size()), expected) << text;
  }
}

TEST(DynamicValueTest, LowersOverRowSlots) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"m", R"(Graph(NodeId { var: 1 }))"},
      {"a + 1", R"(Binary(Add, Var(2), Const(IntV(1))))"},
      {"1 + 2", R"(Const(IntV(3)))"},
      {"n.k", R"(Graph(Prop { kind: Node, var: 0, key: "k" }))"},
      {"a.k", R"(RowField { alias: "a", field: "k" })"},
      {"a = 1", "error: unsupported dynamic expr: "},
      {"x", "error: unknown alias 'x' in dynamic expr"},
      {"x.k", "error: unknown alias 'x' in dynamic property"},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(dynamic_value(text).substr(0, expected.size()), expected) << text;
  }
}

TEST(KeyValueIdiomTest, MatchesOnlyTheExactShape) {
  const auto transform = [](std::string_view comprehension) {
    const ql::Expression e = cypher_expr(comprehension);
    // Returning by value copies the transform out of e, which is destroyed when the lambda
    // returns. std::get throws if the text parsed to something other than a list comprehension.
    return **std::get<ql::ListComprehension>(e.node).transform;
  };
  EXPECT_TRUE(match_key_value_idiom(transform("[k IN keys(n) | k + '->' + n[k]]"), "k", "n"));
  // Each refusal changes one thing in the accepted form: first the separator, then the order of
  // the operands, then the variable whose property is read.
  EXPECT_FALSE(match_key_value_idiom(transform("[k IN keys(n) | k + '=' + n[k]]"), "k", "n"));
  EXPECT_FALSE(match_key_value_idiom(transform("[k IN keys(n) | n[k] + '->' + k]"), "k", "n"));
  EXPECT_FALSE(match_key_value_idiom(transform("[k IN keys(n) | k + '->' + m[k]]"), "k", "n"));
}

}  // namespace
}  // namespace zarn::engine::ir
