/*
 * Evaluates constant arithmetic bottom-up on the syntax tree. fold recurses into the operands,
 * deals with unary minus and null itself, then hands two integers to fold_integers and other
 * numeric pairs to fold_floats. An empty optional means "no folded value" and passes straight up,
 * so one such operand leaves the whole expression unfolded; a null literal is a folded value, not
 * an empty one. Integer overflow leaves by exception instead.
 */
#include "core/engine/ir/arith_folding.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "base/engine_error.h"
#include "core/engine/ir/ir_depth.h"
#include "core/engine/ir/ir_record.h"
#include "ql/ast/cypher_text.h"

namespace zarn::engine::ir {

namespace {

using ql::ArithmeticOp;
using ql::PrimV;

// `whole` is the operation that overflowed, which may be only a part of the expression given to
// fold_arith.
[[noreturn]] void overflow(const ql::Expression& whole) {
  throw invalid_query("integer overflow in constant expression: " + ql::cypher_excerpt(whole));
}

std::optional<PrimV> fold_integers(ArithmeticOp op, std::int64_t a, std::int64_t b,
                                   const ql::Expression& whole) {
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  std::int64_t result = 0;
  switch (op) {
    case ArithmeticOp::Plus:
      if (__builtin_add_overflow(a, b, &result)) overflow(whole);
      return PrimV(result);
    case ArithmeticOp::Minus:
      if (__builtin_sub_overflow(a, b, &result)) overflow(whole);
      return PrimV(result);
    case ArithmeticOp::Mul:
      if (__builtin_mul_overflow(a, b, &result)) overflow(whole);
      return PrimV(result);
    case ArithmeticOp::Div:
      if (b == 0) return std::nullopt;
      // The one quotient that does not fit: -2^63 / -1 is 2^63, one above the maximum, and C++
      // leaves that division undefined.
      if (a == kMin && b == -1) overflow(whole);
      return PrimV(a / b);
    case ArithmeticOp::Mod:
      if (b == 0) return std::nullopt;
      // The remainder would be 0, but C++ leaves a % b undefined whenever a / b does not fit.
      if (a == kMin && b == -1) overflow(whole);
      return PrimV(a % b);
    case ArithmeticOp::Pow:
      // Computed in doubles, so a negative exponent works (2 ^ -1 gives 0.5) and operands beyond
      // 2^53 may be rounded.
      return PrimV(std::pow(static_cast<double>(a), static_cast<double>(b)));
    case ArithmeticOp::Neg:
      break;
  }
  return std::nullopt;
}

std::optional<PrimV> fold_floats(ArithmeticOp op, double a, double b) {
  switch (op) {
    case ArithmeticOp::Plus: return PrimV(a + b);
    case ArithmeticOp::Minus: return PrimV(a - b);
    case ArithmeticOp::Mul: return PrimV(a * b);
    case ArithmeticOp::Div:
      if (b == 0.0) return std::nullopt;  // +0.0 and -0.0
      return PrimV(a / b);
    case ArithmeticOp::Pow: return PrimV(std::pow(a, b));
    case ArithmeticOp::Mod:  // floating modulo is left to run time
    case ArithmeticOp::Neg:
      break;
  }
  return std::nullopt;
}

std::optional<double> numeric_view(const PrimV& v) {
  if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
  if (const auto* d = std::get_if<double>(&v)) return *d;
  return std::nullopt;
}

std::optional<PrimV> fold(const ql::Expression& e, std::size_t depth) {
  // Giving up here is no error: the caller sees an ordinary unfolded expression.
  if (depth >= kMaxIrDepth || machine_stack_low()) return std::nullopt;
  if (const auto* literal = std::get_if<PrimV>(&e.node)) return *literal;
  const auto* arith = std::get_if<ql::ArithmeticExpr>(&e.node);
  if (arith == nullptr) return std::nullopt;

  const auto left = fold(*arith->left, depth + 1);
  if (!left) return std::nullopt;
  if (arith->op == ArithmeticOp::Neg) {
    if (std::holds_alternative<ql::NullV>(*left)) return PrimV(ql::NullV{});
    if (const auto* i = std::get_if<std::int64_t>(&*left)) {
      if (*i == std::numeric_limits<std::int64_t>::min()) overflow(e);
      return PrimV(-*i);
    }
    if (const auto* d = std::get_if<double>(&*left)) return PrimV(-*d);
    return std::nullopt;
  }
  if (!arith->right) return std::nullopt;
  const auto right = fold(**arith->right, depth + 1);
  if (!right) return std::nullopt;
  // Null is tested before the operand types, so null + 'a' and null / 0 both fold to null.
  if (std::holds_alternative<ql::NullV>(*left) || std::holds_alternative<ql::NullV>(*right)) {
    return PrimV(ql::NullV{});
  }
  const auto* li = std::get_if<std::int64_t>(&*left);
  const auto* ri = std::get_if<std::int64_t>(&*right);
  // Only a pair of integers stays exact: 7 / 2 gives 3, while 7 / 2.0 goes on as doubles and gives
  // 3.5.
  if (li != nullptr && ri != nullptr) return fold_integers(arith->op, *li, *ri, e);
  const auto a = numeric_view(*left);
  const auto b = numeric_view(*right);
  if (!a || !b) return std::nullopt;
  return fold_floats(arith->op, *a, *b);
}

}  // namespace

std::optional<ql::PrimV> fold_arith(const ql::Expression& expression) { return fold(expression, 0); }

std::optional<ql::PrimV> fold_arith_or_const(const ql::Expression& expression) {
  return fold_arith(expression);  // a literal folds to a copy of itself
}

}  // namespace zarn::engine::ir
