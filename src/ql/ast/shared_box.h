#pragma once
// A heap slot whose copies share the value: copying costs one count, and a
// shared value is never changed in place (edit() first takes a copy of its
// own), so a copy still behaves like a deep one. The parse tree keeps its
// nodes in these: the parser can then keep a rule's result and hand it out
// again (packrat.h) without copying a subtree, however large.
//
// The count is not atomic: a parse tree belongs to the thread that parsed.

#include <cstddef>
#include <utility>

namespace zarn::ql {

template <class T>
class SharedBox {
 public:
  SharedBox(T value) : node_(new Node{1, std::move(value)}) {}
  SharedBox(const SharedBox& other) noexcept : node_(other.node_) { ++node_->count; }
  SharedBox(SharedBox&& other) noexcept : node_(std::exchange(other.node_, nullptr)) {}
  SharedBox& operator=(SharedBox other) noexcept {
    std::swap(node_, other.node_);
    return *this;
  }
  ~SharedBox() {
    if (node_ != nullptr && --node_->count == 0) delete node_;
  }

  const T& operator*() const noexcept { return node_->value; }
  const T* operator->() const noexcept { return &node_->value; }
  const T* get() const noexcept { return node_ != nullptr ? &node_->value : nullptr; }  // null once moved from

  // The value, to change it: copied first when another box shares it.
  T& edit() {
    if (node_->count > 1) *this = SharedBox(T(node_->value));
    return node_->value;
  }

  friend bool operator==(const SharedBox& a, const SharedBox& b) { return *a == *b; }

 private:
  struct Node {
    std::size_t count;
    T value;
  };
  Node* node_;  // null only after a move; then only assigned or destroyed
};

}  // namespace zarn::ql
