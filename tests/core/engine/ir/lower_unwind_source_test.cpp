// UNWIND sources: folded constants, literal lists and maps item by item,
// bare names by the block's slots, the rest through lower_expr and the
// caller's resolution.
#include "core/engine/ir/lower_unwind_source.h"

#include <gtest/gtest.h>

#include "base/engine_error.h"

#include "core/engine/ir/ir_debug.h"
#include "cypher_expr.h"

namespace zarn::engine::ir::lower_unwind_source_test {

using testing::cypher_expr;

const NameSet kNodes{"n", "m"};
const NameSet kEdges{"r"};
const NameSlots kNodeSlots{{"n", 0}, {"m", 1}};
const NameSlots kEdgeSlots{{"r", 0}};
const NameSlots kPathSlots{{"p", 0}};
const NameSlots kValueSlots{{"a", 2}};

// Stands in for clause lowering's resolution: shows what reached it.
ResolvedIRExpr marker_resolver(const IRExpr& expr) { return ResolvedIRExpr::Const{ql::PrimV(debug_text(expr))}; }

std::string unwound(const ql::Expression& expr) {
  try {
    return debug_text(lower_unwind_source(expr, VarScopes::over(kNodes, kEdges),
                                          {kNodeSlots, kEdgeSlots, kPathSlots, kValueSlots}, marker_resolver));
  } catch (const EngineError& e) {
    EXPECT_EQ(e.kind(), ErrorKind::InvalidQuery);
    return e.message();
  }
}

TEST(LowerUnwindSource, FoldsResolvesAndDelegates) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"[1, 2 + 3, 'a']", R"(List([Const(IntV(1)), Const(IntV(5)), Const(StringV("a"))]))"},
      {"[0.0 / 0]", "List([RuntimeNan])"},
      // Any other division by zero is left to run time.
      {"[1 / 0.0]", R"x(List([Const(StringV("Binary(Div, Const(IntV(1)), Const(FloatV(0.0)))"))]))x"},
      {"[date('2020-01-01')]", "List([PropertyConst(Date(DateValue { year: 2020, month: 1, day: 1 }))])"},
      {"[n, r, p, a]", "List([RuntimeNodeRef(0), RuntimeEdgeRef(0), RuntimePathRef(0), Var(2)])"},
      {"[b]", "UNWIND literal list cannot resolve variable 'b'"},
      // length() of a path reads the row's path; of anything else it is a call.
      {"[length(p), LENGTH(n)]",
       R"x(List([Const(StringV("Graph(PathLength { var: \"p\" })")), Const(StringV("Call { function: length, args: [RuntimeNodeRef(\"n\")] }"))]))x"},
      {"{k: a, j: [m]}", R"(Map([("k", Var(2)), ("j", List([RuntimeNodeRef(1)]))]))"},
      {"x.list", R"x(Const(StringV("RowField { alias: \"x\", field: \"list\" }")))x"},
      {"[date('12345-01-01')]", "invalid date() temporal literal '12345-01-01': invalid date"},
  };
  for (const auto& [cypher, expected] : cases) EXPECT_EQ(unwound(cypher_expr(cypher)), expected) << cypher;
}

// An integer 0/0 has no NaN to give: it is the division-by-zero error. The
// front end refuses such constants itself, so the tree is built by hand.
TEST(LowerUnwindSource, IntegerZeroOverZeroIsAnError) {
  const auto zero = [] { return ql::Expression(ql::PrimV(std::int64_t{0})); };
  const ql::Expression division = ql::ArithmeticExpr{ql::ArithmeticOp::Div, zero(), zero()};
  EXPECT_EQ(unwound(ql::Expression(ql::ListV{{division}})), "Integer division by zero");
}

}  // namespace zarn::engine::ir::lower_unwind_source_test
