#include "ql/ast/parse_tree.h"

#include "ql/ast/tree_lifecycle.h"

namespace zarn::ql {

namespace {

// Atoms that hold no ParseExpr: destroyed in place without queueing.
bool is_leaf(const ParseExpr::Variant& node) noexcept {
  const auto* boxed = std::get_if<Box<ParseAtom>>(&node);
  const ParseAtom* atom = boxed != nullptr ? boxed->operator->() : nullptr;  // null once moved from
  if (atom == nullptr) return false;
  const auto kind = atom->kind();
  return kind == ParseAtomKind::Literal || kind == ParseAtomKind::Parameter ||
         kind == ParseAtomKind::CountStar || kind == ParseAtomKind::Variable;
}

}  // namespace

ParseExpr::ParseExpr(ParseAtom atom) : node(Box<ParseAtom>(std::move(atom))) {}

// Every alternative owns a heap child, so the placeholder a copy starts from
// costs one small allocation.
ParseExpr::ParseExpr(Placeholder) : node(Box<ParseAtom>(ParseAtom{ParseCountStar{}, {}})) {}

ParseExpr::ParseExpr(const ParseExpr& other) : ParseExpr(Placeholder{}) { detail::copy_tree(*this, other); }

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
  const auto* boxed = std::get_if<Box<ParseAtom>>(&node);
  return boxed != nullptr ? &**boxed : nullptr;
}

bool operator==(const ParseExpr& a, const ParseExpr& b) { return detail::equal_trees(a, b); }

}  // namespace zarn::ql
