// Boolean properties of row values as WHERE comparisons, and the pure-literal
// test.
#include "core/engine/ir/value_where_rewrite.h"

#include <gtest/gtest.h>

#include "core/engine/ir/syntax_operators.h"
#include "cypher_expr.h"
#include "ql/ast/debug_text.h"

namespace zarn::engine::ir {
namespace {

using testing::where_expr;

struct BoolPropCase {
  std::string_view cypher;
  std::string_view expected;  // after both rewrites, as Cypher
};

TEST(IrValueWhereRewrite, BooleanRowPropertiesBecomeComparisons) {
  // Only x and a are row values. n is not in the set, so n.active stays a bare property.
  const NameSet values{"x", "a"};
  const BoolPropCase cases[] = {
      {"x.flag AND NOT x.other", "x.flag = true AND x.other = false"},
      {"NOT NOT x.flag", "x.flag = true"},
      {"NOT (true = a.on) OR x.k XOR n.active", "false = a.on OR x.k = true XOR n.active"},
      {"NOT (x.k = 1)", "NOT (x.k = 1)"},
      {"x.flag = n.flag", "x.flag = n.flag"},
      {"x.k IN [true] AND (x.list CONTAINS 1)", "x.k IN [true] AND (x.list CONTAINS 1)"},
  };
  for (const BoolPropCase& c : cases) {
    // The second rewrite works on the output of the first. NOT x.other ends as x.other = false,
    // and NOT (true = a.on) keeps its literal on the left as false = a.on. A comparison with 1
    // keeps its NOT. The expected text is parsed too, so both sides are compared as printed trees
    // and spacing does not matter.
    const ql::Expression once = rewrite_bool_props(where_expr(c.cypher), values, true);
    EXPECT_EQ(ql::debug_expression(rewrite_negated_bool_props(once, values)),
              ql::debug_expression(where_expr(c.expected)))
        << c.cypher;
  }
}

TEST(IrValueWhereRewrite, PureLiterals) {
  // Lists and maps count as literals only if everything nested in them does: the single variable
  // in [1, x] is enough to fail it.
  const std::pair<std::string_view, bool> cases[] = {
      {"[1, {a: 2}]", true}, {"'s'", true}, {"{k: [1, [2]]}", true}, {"[1, x]", false}, {"n.x", false},
  };
  for (const auto& [cypher, literal] : cases) EXPECT_EQ(is_literal_expr(where_expr(cypher)), literal) << cypher;
}

}  // namespace
}  // namespace zarn::engine::ir
