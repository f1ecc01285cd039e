// SKIP and LIMIT counts read no variable, in both lowerings.
#include "core/engine/ir/lower_skip_limit.h"

#include <gtest/gtest.h>

#include "base/engine_error.h"

#include "core/engine/ir/ir_debug.h"
#include "cypher_expr.h"

namespace zarn::engine::ir::lower_skip_limit_test {

using testing::cypher_expr;

// The names known to lower_skip_limit. The read-only lowering takes no scopes, yet has to refuse
// the same variables.
const NameSet kNodes{"n", "m"};
const NameSet kEdges{"r"};

TEST(LowerSkipLimit, AcceptsOnlyVariableFreeCounts) {
  // Arithmetic is kept as written: 1 + 2 stays a Binary. The y of the comprehension over [1, 2] is
  // bound by the comprehension itself, so it does not count as a variable, while the one over l is
  // refused because l comes from outside.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"1 + 2", "Binary(Add, Const(IntV(1)), Const(IntV(2)))"},
      {"toInteger('5')", R"(ToInteger(Const(StringV("5"))))"},
      {"size([1, 2, 3])", "Size(Const(IntListV([1, 2, 3])))"},
      {"toInteger(rand() * 10)", "ToInteger(Binary(Mul, Rand, Const(IntV(10))))"},
      {"size([y IN [1, 2] WHERE y > 1])", R"(Size(ListComprehension { iterator_alias: "y", source: Const(IntListV([1, 2])), condition: Some(Binary(Gt, RowField { alias: "y", field: "__value" }, Const(IntV(1)))), transform: None }))"},
      {"n.x", "SKIP/LIMIT expression must not depend on variables"},
      {"x", "SKIP/LIMIT expression must not depend on variables"},
      {"size([y IN l | y])", "SKIP/LIMIT expression must not depend on variables"},
  };
  for (const auto& [cypher, expected] : cases) {
    // Both lowerings are held to the same expected text, refusals included, so a change to one
    // alone fails here.
    for (const bool readonly : {false, true}) {
      std::string got;
      try {
        const ql::Expression expr = cypher_expr(cypher);
        got = debug_text(readonly ? lower_skip_limit_readonly(expr)
                                  : lower_skip_limit(expr, VarScopes::over(kNodes, kEdges)));
      } catch (const EngineError& e) {
        got = e.message();
      }
      EXPECT_EQ(got, expected) << cypher << (readonly ? " (read-only)" : "");
    }
  }
}

TEST(LowerSkipLimit, LiteralCountsAreNonNegativeIntegers) {
  // Only literal counts are judged. 1 + 2 is still an expression after lowering and passes, and so
  // does null; -1, 1.5 and the string '3' are refused.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"0", ""},
      {"null", ""},
      {"1 + 2", ""},
      {"-1", "SKIP must be a non-negative integer"},
      {"1.5", "SKIP must be a non-negative integer"},
      {"'3'", "SKIP must be a non-negative integer"},
  };
  for (const auto& [cypher, expected] : cases) {
    std::string got;
    try {
      // The second argument is the word that opens the message. When nothing is thrown, got stays
      // empty, which is how the table marks an accepted count.
      check_literal_count(lower_skip_limit_readonly(cypher_expr(cypher)), "SKIP");
    } catch (const EngineError& e) {
      got = e.message();
    }
    EXPECT_EQ(got, expected) << cypher;
  }
}

TEST(LowerSkipLimit, ReadOnlyErrorsSpeakOfSet) {
  try {
    // A parameter is not a variable, so it fails with the lowering's general message for
    // unsupported expressions instead of the one about variables.
    lower_skip_limit_readonly(cypher_expr("$p"));
    ADD_FAILURE() << "lowered";
  } catch (const EngineError& e) {
    EXPECT_EQ(e.message(), "Unsupported expression in SET: $p");
  }
}

}  // namespace zarn::engine::ir::lower_skip_limit_test
