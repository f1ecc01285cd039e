// Constant folding of arithmetic: exact 64-bit integers, overflow refused,
// nothing folded that would fail or differ at run time.
#include "core/engine/ir/arith_folding.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

#include "base/engine_error.h"
#include "ql/ast/debug_text.h"

namespace zarn::engine::ir {
namespace {

using ql::ArithmeticOp;
using ql::Expression;
using ql::PrimV;

Expression lit(PrimV v) { return Expression(std::move(v)); }
Expression i(std::int64_t v) { return lit(PrimV(v)); }
Expression f(double v) { return lit(PrimV(v)); }
// The right operand is optional in the node type because negation has none; here it is always
// filled.
Expression op(ArithmeticOp o, Expression a, Expression b) {
  return ql::ArithmeticExpr{o, std::move(a), std::optional<ql::Box<Expression>>(std::move(b))};
}
Expression neg(Expression a) { return ql::ArithmeticExpr{ArithmeticOp::Neg, std::move(a), std::nullopt}; }

// "none" means that the expression was left unfolded. "NullV" is a different result: it was
// folded, and its value is null.
std::string folded(const Expression& e) {
  const auto value = fold_arith(e);
  return value ? ql::debug_prim_v(*value) : "none";
}

TEST(ArithFolding, Values) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  const Expression null = lit(PrimV(ql::NullV{}));
  const Expression text = lit(PrimV(std::string("a")));
  // Integer division truncates toward zero: -7 / 2 is -3 and -7 % 2 is -1, and -3 * 2 - 1 gives
  // back -7. One float operand makes the result a float, and a power is a float even for integers.
  // A zero divisor is left unfolded, for floats too. Null decides before types are compared, so
  // null + 'a' is null while 'a' + 1 stays unfolded. 3037000499 is the largest integer whose
  // square fits in 64 bits.
  const std::pair<Expression, std::string_view> cases[] = {
      {op(ArithmeticOp::Plus, i(1), i(2)), "IntV(3)"},
      {op(ArithmeticOp::Div, i(7), i(2)), "IntV(3)"},
      {op(ArithmeticOp::Div, i(-7), i(2)), "IntV(-3)"},
      {op(ArithmeticOp::Mod, i(-7), i(2)), "IntV(-1)"},
      {op(ArithmeticOp::Div, f(7.0), i(2)), "FloatV(3.5)"},
      {op(ArithmeticOp::Pow, i(2), i(3)), "FloatV(8.0)"},
      {neg(f(2.5)), "FloatV(-2.5)"},
      // Exact beyond 2^53, where a double would round.
      {op(ArithmeticOp::Plus, i(9007199254740993), i(0)), "IntV(9007199254740993)"},
      {op(ArithmeticOp::Mul, i(3037000499), i(3037000499)), "IntV(9223372030926249001)"},
      {op(ArithmeticOp::Minus, neg(i(kMax)), i(1)), "IntV(-9223372036854775808)"},
      {op(ArithmeticOp::Div, i(1), i(0)), "none"},
      {op(ArithmeticOp::Div, f(1.0), f(0.0)), "none"},
      {op(ArithmeticOp::Div, f(0.0), f(-0.0)), "none"},
      {op(ArithmeticOp::Mod, i(1), i(0)), "none"},
      {op(ArithmeticOp::Mod, f(5.5), i(2)), "none"},
      {op(ArithmeticOp::Plus, null, text), "NullV"},
      {op(ArithmeticOp::Mul, i(1), null), "NullV"},
      {neg(null), "NullV"},
      {op(ArithmeticOp::Plus, text, i(1)), "none"},
      {op(ArithmeticOp::Plus, lit(PrimV(true)), i(1)), "none"},
      {text, R"(StringV("a"))"},
      {op(ArithmeticOp::Plus, i(1), Expression(ql::VarE{"x"})), "none"},
      {op(ArithmeticOp::Plus, i(1), Expression(ql::ParameterE{"p"})), "none"},
  };
  for (const auto& [e, expected] : cases) EXPECT_EQ(folded(e), expected) << ql::debug_expression(e);
  // For a plain literal both entry points must agree.
  EXPECT_EQ(fold_arith_or_const(text), fold_arith(text));
}

TEST(ArithFolding, IntegerOverflowIsAnError) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  // The smallest value has no literal here, because 9223372036854775808 does not fit before it is
  // negated. It is built as -kMax - 1, which is also how the messages below quote it.
  const Expression kMin = op(ArithmeticOp::Minus, neg(i(kMax)), i(1));
  // The message quotes the expression as written.
  const std::pair<Expression, std::string_view> overflows[] = {
      {op(ArithmeticOp::Plus, i(kMax), i(1)), "9223372036854775807 + 1"},
      {op(ArithmeticOp::Minus, neg(i(kMax)), i(2)), "-9223372036854775807 - 2"},
      {op(ArithmeticOp::Mul, i(kMax), i(2)), "9223372036854775807 * 2"},
      {op(ArithmeticOp::Div, kMin, i(-1)), "(-9223372036854775807 - 1) / -1"},
      {op(ArithmeticOp::Mod, kMin, i(-1)), "(-9223372036854775807 - 1) % -1"},
      {neg(kMin), "-(-9223372036854775807 - 1)"},
  };
  for (const auto& [e, written] : overflows) {
    try {
      fold_arith(e);
      // Reached only if nothing was thrown. Without it, a fold that wrapped around silently would
      // pass.
      ADD_FAILURE() << "folded " << ql::debug_expression(e);
    } catch (const EngineError& error) {
      EXPECT_EQ(error.kind(), ErrorKind::InvalidQuery);
      EXPECT_EQ(error.message(), "integer overflow in constant expression: " + std::string(written));
    }
  }
}

// An even number of negations of 1 would cancel to 1, so the missing value comes from the depth
// and not from the arithmetic. Folding has to give up on such a tree instead of exhausting the
// stack.
TEST(ArithFolding, DeepTreesHaveNoValue) {
  Expression deep = i(1);
  for (int n = 0; n < 100000; ++n) deep = neg(std::move(deep));
  EXPECT_EQ(fold_arith(deep), std::nullopt);
}

}  // namespace
}  // namespace zarn::engine::ir
