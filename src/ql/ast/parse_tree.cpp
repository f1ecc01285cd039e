#include "ql/ast/parse_tree.h"

#include "ql/ast/tree_lifecycle.h"

namespace zarn::ql {

namespace {

// Atoms that hold no ParseExpr: destroyed in place without queueing.
bool is_leaf(const ParseExpr::Variant& node) noexcept {
  const auto* boxed = std::get_if<SharedBox<ParseAtom>>(&node);
  const ParseAtom* atom = boxed != nullptr ? boxed->get() : nullptr;
  if (atom == nullptr) return false;
  const auto kind = atom->kind();
  return kind == ParseAtomKind::Literal || kind == ParseAtomKind::Parameter ||
         kind == ParseAtomKind::CountStar || kind == ParseAtomKind::Variable;
}

}  // namespace

ParseExpr::ParseExpr(ParseAtom atom) : node(SharedBox<ParseAtom>(std::move(atom))) {}

// Children are shared, not copied: no recursion.
ParseExpr::ParseExpr(const ParseExpr& other) : node(other.node) {}

ParseExpr& ParseExpr::operator=(const ParseExpr& other) {
  if (this != &other) *this = ParseExpr(other);
  return *this;
}

// The old value is released only after `other` has been taken, so assigning
// a node its own child is safe.
ParseExpr& ParseExpr::operator=(ParseExpr&& other) noexcept {
  Variant taken(std::move(other.node));
  node.swap(taken);
  return *this;
}

ParseExpr::~ParseExpr() { detail::destroy_tree<ParseExpr>(node, is_leaf(node)); }

const ParseAtom* ParseExpr::atom() const noexcept {
  const auto* boxed = std::get_if<SharedBox<ParseAtom>>(&node);
  return boxed != nullptr ? &**boxed : nullptr;
}

bool operator==(const ParseExpr& a, const ParseExpr& b) { return detail::equal_trees(a, b); }

}  // namespace zarn::ql
