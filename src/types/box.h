#pragma once
// A heap slot with value semantics: copying deep-copies, moving steals. Two
// values never share a subtree, so a copy can be changed freely.

#include <memory>
#include <utility>

namespace zarn::types {

template <class T>
class Box {
 public:
  Box(T value) : ptr_(std::make_unique<T>(std::move(value))) {}
  Box(const Box& other) : ptr_(std::make_unique<T>(*other)) {}
  Box(Box&&) noexcept = default;
  Box& operator=(Box other) noexcept {
    ptr_.swap(other.ptr_);
    return *this;
  }
  ~Box() = default;

  const T& operator*() const { return *ptr_; }
  T& operator*() { return *ptr_; }
  const T* operator->() const { return ptr_.get(); }
  T* operator->() { return ptr_.get(); }

  friend bool operator==(const Box& a, const Box& b) { return *a == *b; }

 private:
  std::unique_ptr<T> ptr_;  // null only after a move; then only assigned or destroyed
};

}  // namespace zarn::types
