#pragma once
// Syntax trees of temporal calls for the lowering and folding tests.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/cypher_trees.h"

namespace zarn::trees {

inline Expression integer(std::int64_t value) { return lit(PrimV(value)); }
inline Expression null_lit() { return Expression(); }
inline Expression map(std::vector<std::pair<std::string, Expression>> entries) {
  MapE m;
  for (auto& [key, value] : entries) m.entries.push_back(MapEntry{key, std::move(value)});
  return Expression(std::move(m));
}
inline Expression distinct_call(std::string name, std::vector<Expression> args) {
  return Expression(FunctionE{std::move(name), std::move(args), true});
}

// The arithmetic folder as far as these tests need it: literals, and the sum
// of two integers.
inline std::optional<PrimV> fold_test_literal(const Expression& expr) {
  if (const auto* literal = std::get_if<PrimV>(&expr.node)) return *literal;
  const auto* sum = std::get_if<ArithmeticExpr>(&expr.node);
  if (sum == nullptr || sum->op != ArithmeticOp::Plus || !sum->right) return std::nullopt;
  const auto left = fold_test_literal(*sum->left);
  const auto right = fold_test_literal(**sum->right);
  if (!left || !right) return std::nullopt;
  const auto* a = std::get_if<std::int64_t>(&*left);
  const auto* b = std::get_if<std::int64_t>(&*right);
  if (a == nullptr || b == nullptr) return std::nullopt;
  return PrimV(*a + *b);
}

}  // namespace zarn::trees
