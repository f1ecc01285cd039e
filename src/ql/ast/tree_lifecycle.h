#pragma once
// Copy, comparison and destruction of recursive tree nodes without recursion
// on the machine stack. Used by the .cpp files that define the special
// members of Expression and ParseExpr; not for other callers.
//
// A Node is a struct with `using Variant = std::variant<...>` and a member
// `Variant node`. Its children are Nodes reached through Box, vector and
// optional members of the alternatives.
//
// The trick: while one of these operations runs on a thread, the same
// operation on any further Node of that type is not carried out where it is
// met but queued, and the outermost call works the queue off in a loop. So a
// copy copies one node at a time, and the copy constructor of a child only
// queues (its final address, its source); a comparison compares one node's
// own fields and queues the pairs of children; a destructor moves a child's
// alternative into the queue instead of tearing it down in place. Each
// queued step touches one node and its non-Node parts, so the depth of the
// tree never reaches the stack.
//
// REQUIRES: copying an alternative constructs every child Node in place
// (Box, vector, optional and aggregates do), so the queued address is final.
// No alternative that holds children may itself be a std::vector, string or
// smart pointer: variant::emplace builds those in a temporary and moves it.

#include <cstddef>
#include <utility>
#include <variant>
#include <vector>

namespace zarn::ql::detail {

template <class Node>
struct TreeWork {
  std::vector<std::pair<Node*, const Node*>>* copies = nullptr;
  std::vector<std::pair<const Node*, const Node*>>* compares = nullptr;
  std::vector<typename Node::Variant>* destroys = nullptr;
};

template <class Node>
TreeWork<Node>& tree_work() noexcept {
  thread_local TreeWork<Node> work;
  return work;
}

template <class T>
class ResetOnExit {
 public:
  explicit ResetOnExit(T*& slot) noexcept : slot_(slot) {}
  ~ResetOnExit() { slot_ = nullptr; }
  ResetOnExit(const ResetOnExit&) = delete;
  ResetOnExit& operator=(const ResetOnExit&) = delete;

 private:
  T*& slot_;
};

// dst becomes a copy of src's alternative, constructed in place.
template <class Variant>
void emplace_copy(Variant& dst, const Variant& src) {
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    ((src.index() == I ? (void)dst.template emplace<I>(std::get<I>(src)) : void()), ...);
  }(std::make_index_sequence<std::variant_size_v<Variant>>{});
}

// Called by Node's copy constructor once `self.node` holds a cheap placeholder.
template <class Node>
void copy_tree(Node& self, const Node& source) {
  auto& work = tree_work<Node>();
  if (work.copies != nullptr) {
    work.copies->emplace_back(&self, &source);
    return;
  }
  std::vector<std::pair<Node*, const Node*>> pending{{&self, &source}};
  work.copies = &pending;
  ResetOnExit reset(work.copies);
  while (!pending.empty()) {
    const auto [dst, src] = pending.back();
    pending.pop_back();
    emplace_copy(dst->node, src->node);
  }
}

template <class Node>
bool equal_trees(const Node& a, const Node& b) {
  auto& work = tree_work<Node>();
  if (work.compares != nullptr) {
    work.compares->emplace_back(&a, &b);
    return true;  // decided when the queue reaches the pair
  }
  std::vector<std::pair<const Node*, const Node*>> pending{{&a, &b}};
  work.compares = &pending;
  ResetOnExit reset(work.compares);
  while (!pending.empty()) {
    const auto [x, y] = pending.back();
    pending.pop_back();
    if (!(x->node == y->node)) return false;
  }
  return true;
}

// Called by Node's destructor. `is_leaf` tells nodes without children, which
// are destroyed in place.
template <class Node>
void destroy_tree(typename Node::Variant& node, bool is_leaf) noexcept {
  using Variant = typename Node::Variant;
  if (is_leaf || node.valueless_by_exception()) return;
  auto& work = tree_work<Node>();
  // Should the queue fail to grow, the node is destroyed in place, recursing
  // one level: only under memory exhaustion.
  if (work.destroys != nullptr) {
    try {
      work.destroys->push_back(std::move(node));
    } catch (...) {
    }
    return;
  }
  std::vector<Variant> pending;  // allocates only when a child is queued
  work.destroys = &pending;
  ResetOnExit reset(work.destroys);
  { Variant taken(std::move(node)); }  // ~taken queues the alternatives of its children
  while (!pending.empty()) {
    Variant taken = std::move(pending.back());
    pending.pop_back();
  }
}

}  // namespace zarn::ql::detail
