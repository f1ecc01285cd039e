#pragma once
// Constant folding of arithmetic on the syntax tree: the value of a literal,
// or of + - * / % ^ and unary minus over integer, float and null literals,
// folded recursively. Folding is advisory: an expression without a folded
// value is lowered and computed at run time, never refused for that.
//
// Integers are computed exactly in 64 bits (never through a double): / and %
// truncate toward zero, the remainder takes the dividend's sign, ^ gives a
// float. A null operand gives null. No value for: a division or modulo by
// zero (integer or float), a float modulo, a type mismatch, any non-literal
// operand, or a tree deeper than kMaxIrDepth.
//
// An integer result outside the 64-bit range is an error, not a saturated or
// rounded value: EngineError InvalidQuery "integer overflow in constant
// expression: {}" with the expression's debug text.

#include <optional>

#include "ql/ast/syntax_tree.h"

namespace zarn::engine::ir {

std::optional<ql::PrimV> fold_arith(const ql::Expression& expression);
// The literal itself for a literal; otherwise fold_arith.
std::optional<ql::PrimV> fold_arith_or_const(const ql::Expression& expression);

}  // namespace zarn::engine::ir
