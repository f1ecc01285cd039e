// The rewriting a MATCH's WHERE goes through before it is split: bound path
// lengths, registry hooks and constant arithmetic.
#include "core/engine/ir/where_rewrite.h"

#include <gtest/gtest.h>

#include "cypher_expr.h"
#include "ql/ast/debug_text.h"

namespace zarn::engine::ir {
namespace {

using testing::where_expr;

struct RewriteCase {
  std::string_view cypher;
  std::string_view expected;  // as Cypher; "" when the condition stays as written
};

TEST(IrWhereRewrite, ReplacesBoundPathLengthsHookedCallsAndConstants) {
  const FunctionRegistry registry;
  const NameSlots nodes{{"n", 0}, {"m", 1}};
  const NameSlots edges{{"r", 0}};
  const NameSlots paths{{"p", 0}, {"v", 1}, {"z", 2}};
  // p = (n)-[]->(m)-[]->(); v = (n)-[*1..3]->(m), whose variable-length
  // relationship the binding does not list; z = (n).
  const std::vector<PathBinding> bindings{PathBinding{{0, 1, 2}, {0, 1}, 0, {std::nullopt, std::nullopt}},
                                          PathBinding{{0, 1}, {}, 1, {0}}, PathBinding{{0}, {}, 2, {}}};
  const FunctionCallContext ctx{registry, nodes, edges, paths, bindings};
  const RewriteCase cases[] = {
      {"length(p) = 2", "2 = 2"},
      {"LENGTH(p) + 1 > n.x", "3 > n.x"},
      {"2 * length(p) = a", "4 = a"},
      {"coalesce(null, 3) = n.x", "3 = n.x"},
      {"length(z) = 0", "0 = 0"},
      {"n.x > 1 + 2 AND NOT n.y = -(2 - 5)", "n.x > 3 AND NOT n.y = 3"},
      {"count(DISTINCT length(p)) = 1", "count(DISTINCT 2) = 1"},
      {"CASE WHEN length(p) > 1 THEN n.x ELSE 1 + 1 END = 2", "CASE WHEN 2 > 1 THEN n.x ELSE 2 END = 2"},
      {"EXISTS { MATCH (n)-->(c) WHERE length(p) = 1 RETURN c }",
       "EXISTS { MATCH (n)-->(c) WHERE 2 = 1 RETURN c }"},
      // Not a bound path: the hook's failure is dropped.
      {"length(x) = 1", ""},
      {"coalesce(n.y, 3) = n.x", ""},
      {"n.x > 1 + n.y", ""},
      // Its length is known per row only.
      {"length(v) = 2", ""},
      // IN, list literals and comprehensions are copied as written.
      {"length(p) IN [1, 2]", ""},
      {"[length(p), 1 + 1] = l", ""},
      {"[y IN l | length(p)] = l", ""},
  };
  for (const RewriteCase& c : cases) {
    const std::string_view expected = c.expected.empty() ? c.cypher : c.expected;
    EXPECT_EQ(ql::debug_expression(rewrite_where_expr(where_expr(c.cypher), ctx)),
              ql::debug_expression(where_expr(expected)))
        << c.cypher;
  }
}

}  // namespace
}  // namespace zarn::engine::ir
