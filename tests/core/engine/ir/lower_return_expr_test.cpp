// RETURN/WITH expressions lowered from real analysed trees: graph variables
// as runtime references, path functions, the key-value idiom and messages.
#include "core/engine/ir/lower_return_expr.h"

#include <gtest/gtest.h>

#include "base/engine_error.h"
#include "core/engine/ir/ir_debug.h"
#include "cypher_expr.h"

namespace zarn::engine::ir {
namespace {

using testing::cypher_expr;

// Lowers one expression with n and m as nodes, r as a relationship and p as a path. Names outside
// these scopes, such as a and l in the tables below, are lowered as plain Var values. An
// EngineError comes back as text, so accepted and refused forms can be compared alike.
std::string return_lowered(std::string_view text) {
  const NameSlots nodes{{"n", 0}, {"m", 1}};
  const NameSlots edges{{"r", 0}};
  const NameSlots paths{{"p", 0}};
  try {
    return debug_text(lower_return_expr(cypher_expr(text), ReturnScopes{nodes, edges, paths}));
  } catch (const EngineError& error) {
    return "error: " + error.message();
  }
}

TEST(ReturnExprTest, LowersByForm) {
  // The function decides how a variable is read: toString(p) takes a runtime path reference,
  // size(p) the plain variable and length(p) a graph read. NOT a becomes a Xor with true.
  // coalesce(a, b, c) nests to the right as IfNull(a, IfNull(b, c)). The comprehension over
  // keys(n) is recognised as a whole and becomes a single KeyValueStrings read.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"[n, 1]", R"(List([RuntimeNodeRef("n"), Const(IntV(1))]))"},
      {"toString(r)", R"(ToString(RuntimeEdgeRef("r")))"},
      {"toString(p)", R"(ToString(RuntimePathRef("p")))"},
      {"size(p)", R"(Size(Var("p")))"},
      {"length(p)", R"(Graph(PathLength { var: "p" }))"},
      {"nodes(p)", R"(Graph(PathNodes { var: "p" }))"},
      {"relationships(l)", R"(PathRels(Var("l")))"},
      {"NOT a", R"(Binary(Xor, Var("a"), Const(BoolV(true))))"},
      {"startNode(r).name", R"(Graph(StartNodeProp { var: "r", key: "name" }))"},
      {"[k IN keys(n) | k + '->' + n[k]]", R"(Graph(KeyValueStrings { kind: Node, var: "n" }))"},
      {"coalesce(a, b, c)", R"(IfNull(Var("a"), IfNull(Var("b"), Var("c"))))"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(return_lowered(text), expected) << text;
}

TEST(ReturnExprTest, Refusals) {
  // The length('abc') row is not a refusal: it stands beside length(n) to show that strings are
  // accepted where a node is not.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"range(1)", "error: range() expects 2 or 3 args, got 1"},
      {"head(l, l)", "error: head() expects exactly 1 argument"},
      {"type(p)", "error: type() requires a relationship variable, got path 'p'"},
      {"labels(p)", "error: labels() requires a node variable, got path 'p'"},
      {"type(n)", "error: type() requires a relationship variable, got node 'n'"},
      {"length(n)", "error: InvalidArgumentType: length() expects a path or a string, got node 'n'"},
      {"length('abc')", R"(Call { function: length, args: [Const(StringV("abc"))] })"},
      {"r:T", "error: label predicate requires a node variable, got 'r'"},
      {"count(a)", "error: Unsupported builtin scalar expression in RETURN/WITH: "},
      {"$param", "error: Unsupported builtin scalar expression in RETURN/WITH: "},
  };
  for (const auto& [text, expected] : cases) {
    // Compares only as many characters as the expected text has, since the "Unsupported builtin"
    // messages go on after the colon.
    EXPECT_EQ(return_lowered(text).substr(0, expected.size()), expected) << text;
  }
}

}  // namespace
}  // namespace zarn::engine::ir
