#include "ql/parser/kernel/depth_guard.h"

#include <pthread.h>

#include <cstdint>

namespace zarn::ql::parser {
namespace {

// Lowest address of this thread's stack, or 0 when unknown. Asked once per
// thread.
std::uintptr_t stack_low_end() noexcept {
  thread_local const std::uintptr_t low = [] {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return std::uintptr_t{0};
    void* addr = nullptr;
    std::size_t size = 0;
    const int rc = pthread_attr_getstack(&attr, &addr, &size);
    pthread_attr_destroy(&attr);
    return rc == 0 ? reinterpret_cast<std::uintptr_t>(addr) : std::uintptr_t{0};
  }();
  return low;
}

}  // namespace

std::size_t remaining_stack_bytes() noexcept {
  const std::uintptr_t low = stack_low_end();
  // The frame address is on the machine stack even where a sanitizer keeps
  // locals elsewhere.
  const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  if (low == 0 || here <= low) return kUnknownStack;
  return static_cast<std::size_t>(here - low);
}

DepthGuard::DepthGuard(Cursor& in) : run_(in.run()) {
  const ParseLimits& limits = run_.limits();
  const bool too_deep = run_.aborted() || run_.depth() >= limits.max_depth ||
                        remaining_stack_bytes() < limits.min_stack_bytes;
  if (too_deep) {
    const std::uint64_t p = in.pos();
    const ErrorSpan span = in.at_end() ? ErrorSpan{p, p} : ErrorSpan{p, p + 1};
    ParseError error{NestingTooDeep{span, limits.max_depth}};
    in.add_alt_error(p, error);
    run_.set_fault(std::move(error), in.address(in.pos()));
    return;
  }
  ++run_.depth_;
  entered_ = true;
}

DepthGuard::~DepthGuard() {
  if (entered_) --run_.depth_;
}

}  // namespace zarn::ql::parser
