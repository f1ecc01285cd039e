#pragma once
// The set of live handles of one kind. Exports that consume a handle
// (commit, rollback, release) free it; a later call with the same pointer
// finds it gone and reports ZARN_ESTATE instead of touching freed memory.

#include <mutex>
#include <unordered_set>

namespace zarn::ffi {

template <class Handle>
class HandleRegistry {
 public:
  void add(const Handle* handle) {
    std::lock_guard lock(mutex_);
    live_.insert(handle);
  }
  // True when the handle was live; it no longer is.
  bool remove(const Handle* handle) {
    std::lock_guard lock(mutex_);
    return live_.erase(handle) != 0;
  }
  bool contains(const Handle* handle) const {
    std::lock_guard lock(mutex_);
    return live_.count(handle) != 0;
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_set<const Handle*> live_;
};

}  // namespace zarn::ffi
