#include "ql/ast/syntax_tree.h"

#include "ql/ast/tree_lifecycle.h"

namespace zarn::ql {

namespace {

// Nodes that own no Expression: destroyed in place without queueing.
bool is_leaf(const Expression::Variant& node) noexcept {
  const auto kind = static_cast<ExpressionKind>(node.index());
  return kind == ExpressionKind::ValueE || kind == ExpressionKind::VarE ||
         kind == ExpressionKind::ParameterE || kind == ExpressionKind::ErrorE;
}

}  // namespace

Expression::Expression() noexcept : node(PrimV{}) {}

Expression::Expression(const Expression& other) : node(PrimV{}) { detail::copy_tree(*this, other); }

Expression& Expression::operator=(const Expression& other) {
  if (this != &other) *this = Expression(other);
  return *this;
}

// The old value is released only after `other` has been taken, so assigning
// a node its own child is safe.
Expression& Expression::operator=(Expression&& other) noexcept {
  Variant taken(std::move(other.node));
  node.swap(taken);
  return *this;
}

Expression::~Expression() { detail::destroy_tree<Expression>(node, is_leaf(node)); }

bool operator==(const Expression& a, const Expression& b) { return detail::equal_trees(a, b); }

}  // namespace zarn::ql
