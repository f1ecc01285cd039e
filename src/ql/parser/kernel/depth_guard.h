#pragma once
// Bounded recursion. Every entry into a recursive rule (expression, atom,
// pattern element, property type, option value) holds a DepthGuard. Past the
// run's max_depth, or with less than min_stack_bytes of machine stack left,
// the entry is refused: the guard records a NestingTooDeep error in the slot
// and marks the run, which then fails with that error. No query, however
// deep, overflows the stack.

#include <cstddef>

#include "ql/parser/kernel/cursor.h"
#include "ql/parser/kernel/result.h"

namespace zarn::ql::parser {

class DepthGuard {
 public:
  explicit DepthGuard(Cursor& in);
  ~DepthGuard();
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;

  bool entered() const noexcept { return entered_; }
  explicit operator bool() const noexcept { return entered_; }

 private:
  ParseRun& run_;
  bool entered_ = false;
};

// Bytes of machine stack left below the caller on this thread, or
// kUnknownStack when the thread's stack bounds cannot be determined.
inline constexpr std::size_t kUnknownStack = static_cast<std::size_t>(-1);
std::size_t remaining_stack_bytes() noexcept;

// A recursive entry: the rule runs under a DepthGuard; a refused entry fails.
template <Rule F>
ResultOf<F> recurse(Cursor& in, F&& rule) {
  DepthGuard guard(in);
  if (!guard) return ResultOf<F>{};
  return rule(in);
}

}  // namespace zarn::ql::parser
