/*
 * Rewrites copies of WHERE conditions so that boolean properties of row values appear as
 * comparisons. One recursive walk turns bare properties in condition position into comparisons
 * with true, the other folds NOT into the compared literal. Run in that order, they take NOT v.k
 * to NOT (v.k = true) and then to v.k = false. Each public call builds its own rewriter, which
 * carries the value names and the depth count through the recursion.
 */
#include "core/engine/ir/value_where_rewrite.h"

#include <cstddef>

#include "core/engine/ir/ir_depth.h"

namespace zarn::engine::ir {

namespace value_where_rewriting {

using ql::BooleanOp;

bool is_connective(BooleanOp op) {
  return op == BooleanOp::And || op == BooleanOp::Or || op == BooleanOp::Xor;
}

ql::Expression equals(ql::Expression left, ql::Expression right) {
  return ql::ComparisonExpr{ql::ComparisonOp::Equals, Box<ql::Expression>(std::move(left)),
                            Box<ql::Expression>(std::move(right))};
}

// Null for anything but a boolean literal, so NOT (v.k = 1) is not folded.
const bool* bool_literal(const ql::Expression& e) {
  const auto* literal = std::get_if<ql::PrimV>(&e.node);
  return literal != nullptr ? std::get_if<bool>(literal) : nullptr;
}

// Both operands of `op` replaced by rewrite(operand).
template <class Op, class Rewrite>
ql::Expression rebuilt(const Op& op, Rewrite&& rewrite) {
  // The right operand starts empty and is filled only if the source has one, which lets the same
  // helper rebuild a one-operand NOT.
  Op out{op.op, Box<ql::Expression>(rewrite(*op.left)), std::nullopt};
  if (op.right) out.right.emplace(rewrite(**op.right));
  return out;
}

class BoolPropRewriter {
 public:
  explicit BoolPropRewriter(const NameSet& values) : values_(values) {}

  // The flag describes the position of e, not its type: in (v.a = v.b) AND v.c, the comparison's
  // operands are left as they are and only v.c becomes v.c = true.
  ql::Expression bool_props(const ql::Expression& e, bool boolean_context) {
    DepthGuard guard(depth_, ErrorKind::InvalidQuery);
    if (const auto* comparison = std::get_if<ql::ComparisonExpr>(&e.node)) {
      // Passing true here would turn v.a = v.b into (v.a = true) = (v.b = true).
      return rebuilt(*comparison, [this](const ql::Expression& x) { return bool_props(x, false); });
    }
    if (const auto* boolean = std::get_if<ql::BooleanExpr>(&e.node)) {
      if (!is_connective(boolean->op) && boolean->op != BooleanOp::Not) return e;
      return rebuilt(*boolean, [this](const ql::Expression& x) { return bool_props(x, true); });
    }
    if (boolean_context && is_value_prop_access(e, values_)) return equals(e, ql::PrimV(true));
    return e;
  }

  // The cases under NOT run from the most specific to the general rebuild, which keeps the NOT and
  // so has to come last. NOT NOT NOT v.k first loses two negations, and the remaining NOT v.k
  // becomes v.k = false.
  ql::Expression negated(const ql::Expression& e) {
    DepthGuard guard(depth_, ErrorKind::InvalidQuery);
    const auto rewrite = [this](const ql::Expression& x) { return negated(x); };
    if (const auto* comparison = std::get_if<ql::ComparisonExpr>(&e.node)) return rebuilt(*comparison, rewrite);
    const auto* boolean = std::get_if<ql::BooleanExpr>(&e.node);
    if (boolean == nullptr) return e;
    if (is_connective(boolean->op)) return rebuilt(*boolean, rewrite);
    if (boolean->op != BooleanOp::Not) return e;
    const ql::Expression& operand = *boolean->left;
    if (const auto* inner = std::get_if<ql::BooleanExpr>(&operand.node); inner && inner->op == BooleanOp::Not) {
      // Recurses into the inner operand instead of returning it, so that negations further down
      // are folded too.
      return negated(*inner->left);
    }
    if (auto flipped = flipped_comparison(operand)) return std::move(*flipped);
    if (is_value_prop_access(operand, values_)) return equals(operand, ql::PrimV(false));
    return rebuilt(*boolean, rewrite);
  }

 private:
  // v.k = b or b = v.k, b a boolean literal, with b negated.
  std::optional<ql::Expression> flipped_comparison(const ql::Expression& e) const {
    const auto* comparison = std::get_if<ql::ComparisonExpr>(&e.node);
    if (comparison == nullptr || comparison->op != ql::ComparisonOp::Equals) return std::nullopt;
    const ql::Expression& left = *comparison->left;
    // The right operand is optional in the tree, so this double dereference relies on the Equals
    // test above it.
    const ql::Expression& right = **comparison->right;
    if (const bool* b = bool_literal(right); b && is_value_prop_access(left, values_)) {
      return equals(left, ql::PrimV(!*b));
    }
    if (const bool* b = bool_literal(left); b && is_value_prop_access(right, values_)) {
      return equals(ql::PrimV(!*b), right);
    }
    return std::nullopt;
  }

  // Held by reference, so the set must outlive the rewriter.
  const NameSet& values_;
  std::size_t depth_ = 0;
};

}  // namespace value_where_rewriting

bool is_value_prop_access(const ql::Expression& expression, const NameSet& values) {
  const auto* general = std::get_if<ql::GeneralExpr>(&expression.node);
  const auto* access = general != nullptr ? std::get_if<ql::PropertyAccess>(general) : nullptr;
  if (access == nullptr) return false;
  // The base has to be a plain variable: v.a.b does not match, because its base is itself a
  // property access. The key is not examined.
  const std::string* base = var_name(*access->base);
  return base != nullptr && values.contains(*base);
}

ql::Expression rewrite_bool_props(const ql::Expression& expression, const NameSet& values,
                                  bool boolean_context) {
  return value_where_rewriting::BoolPropRewriter(values).bool_props(expression, boolean_context);
}

ql::Expression rewrite_negated_bool_props(const ql::Expression& expression, const NameSet& values) {
  return value_where_rewriting::BoolPropRewriter(values).negated(expression);
}

}  // namespace zarn::engine::ir
