#pragma once
// What the expression lowerings share about the syntax tree: the IR operator
// of each two-operand syntax operator, pattern directions, and the
// pure-literal test. Internal
// to the lowering.

#include <string>
#include <string_view>
#include <variant>

#include "core/engine/ir/internal_names.h"
#include "core/engine/ir/ir_expr.h"
#include "core/engine/ir/var_classification.h"
#include "ql/ast/expression_children.h"
#include "ql/ast/syntax_tree.h"

namespace zarn::engine::ir {

inline IRBinOp comparison_ir_op(ql::ComparisonOp op) {
  switch (op) {
    case ql::ComparisonOp::Equals: return IRBinOp::Eq;
    case ql::ComparisonOp::NotEquals: return IRBinOp::Ne;
    case ql::ComparisonOp::LessThan: return IRBinOp::Lt;
    case ql::ComparisonOp::LessThanOrEqual: return IRBinOp::Lte;
    case ql::ComparisonOp::GreaterThan: return IRBinOp::Gt;
    default: return IRBinOp::Gte;  // GreaterThanOrEqual; the null tests are handled apart
  }
}

inline IRBinOp boolean_ir_op(ql::BooleanOp op) {
  switch (op) {
    case ql::BooleanOp::And: return IRBinOp::And;
    case ql::BooleanOp::Or: return IRBinOp::Or;
    case ql::BooleanOp::Xor: return IRBinOp::Xor;
    case ql::BooleanOp::In: return IRBinOp::In;
    case ql::BooleanOp::StartsWith: return IRBinOp::StartsWith;
    case ql::BooleanOp::EndsWith: return IRBinOp::EndsWith;
    default: return IRBinOp::Contains;  // Contains; Not is handled apart
  }
}

inline IRBinOp arithmetic_ir_op(ql::ArithmeticOp op) {
  switch (op) {
    case ql::ArithmeticOp::Plus: return IRBinOp::Add;
    case ql::ArithmeticOp::Minus: return IRBinOp::Sub;
    case ql::ArithmeticOp::Mul: return IRBinOp::Mul;
    case ql::ArithmeticOp::Div: return IRBinOp::Div;
    case ql::ArithmeticOp::Mod: return IRBinOp::Mod;
    default: return IRBinOp::Pow;  // Pow; Neg is handled apart
  }
}

// A pattern's arrow as the IR direction; an undirected or undefined one is Any.
inline IRDirection ir_direction(ql::Direction direction) {
  switch (direction) {
    case ql::Direction::LeftD: return IRDirection::Left;
    case ql::Direction::RightD: return IRDirection::Right;
    default: return IRDirection::Any;
  }
}

// A literal, or a list or map literal whose elements are such literals at
// any depth: [1, {a: 2}] is, [1, x] is not.
inline bool is_literal_expr(const ql::Expression& expression) {
  return ql::walk_expression(expression, [](const ql::Expression& e) {
    const bool literal = std::holds_alternative<ql::PrimV>(e.node) ||
                         std::holds_alternative<ql::ListV>(e.node) ||
                         std::holds_alternative<ql::MapE>(e.node);
    return literal ? ql::WalkStep::Continue : ql::WalkStep::Stop;
  });
}

}  // namespace zarn::engine::ir
