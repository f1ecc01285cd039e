/*
 * Recognises a transform by its shape alone, evaluating nothing: the two additions are peeled from
 * the outside in, and the first node that differs ends the match with false.
 */
#include "core/engine/ir/key_value_idiom.h"

#include "core/engine/ir/var_classification.h"

namespace zarn::engine::ir {

namespace key_value_matching {

bool is_named_var(const ql::Expression& e, const std::string& name) {
  const std::string* found = var_name(e);
  return found != nullptr && *found == name;
}

// The test of the right operand lets the matcher dereference it unchecked; a plus without one
// gives null.
const ql::ArithmeticExpr* plus_of(const ql::Expression& e) {
  const auto* sum = std::get_if<ql::ArithmeticExpr>(&e.node);
  return sum != nullptr && sum->op == ql::ArithmeticOp::Plus && sum->right ? sum : nullptr;
}

}  // namespace key_value_matching

bool match_key_value_idiom(const ql::Expression& transform, const std::string& key_var,
                           const std::string& map_var) {
  // Left grouping puts m[k] on the right of the outer sum and k + '->' on its left; k + ('->' +
  // m[k]) fails, its left operand being no sum.
  const auto* outer = key_value_matching::plus_of(transform);
  if (outer == nullptr) return false;
  const auto* inner = key_value_matching::plus_of(*outer->left);
  if (inner == nullptr || !key_value_matching::is_named_var(*inner->left, key_var)) return false;
  const auto* arrow = std::get_if<ql::PrimV>(&(*inner->right)->node);
  if (arrow == nullptr || *arrow != ql::PrimV(std::string("->"))) return false;
  const auto* general = std::get_if<ql::GeneralExpr>(&(*outer->right)->node);
  const auto* access = general != nullptr ? std::get_if<ql::ListAccess>(general) : nullptr;
  return access != nullptr && key_value_matching::is_named_var(*access->list, map_var) && key_value_matching::is_named_var(*access->index, key_var);
}

}  // namespace zarn::engine::ir
