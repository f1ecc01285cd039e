#pragma once
// Bounds the recursion of lowering and of the walks over IR trees: each
// level holds a guard, and a tree deeper than kMaxIrDepth, or one whose walk
// would leave too little of the thread's machine stack (frames are larger in
// some builds and some hosts run statements on small stacks), is refused with
// an error instead of exhausting the stack.

#include <cstddef>
#include <string>

#include "base/engine_error.h"
#include "core/engine/ir/ir_record.h"

namespace zarn::engine::ir {

// True when less than the margin a walk keeps of this thread's machine
// stack is left.
bool machine_stack_low() noexcept;

inline std::string ir_depth_message() {
  return "expression is nested too deeply (more than " + std::to_string(kMaxIrDepth) + " levels)";
}

// Holds `levels` levels of `depth` for its lifetime. A chain that lowering
// builds from one syntax-tree node (coalesce arguments, label predicates)
// takes as many levels as it will nest.
class DepthGuard {
 public:
  DepthGuard(std::size_t& depth, ErrorKind kind, std::size_t levels = 1)
      : depth_(depth), levels_(levels) {
    if (levels > kMaxIrDepth || depth > kMaxIrDepth - levels || machine_stack_low()) {
      throw EngineError(kind, ir_depth_message());
    }
    depth_ += levels_;
  }
  ~DepthGuard() { depth_ -= levels_; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;

 private:
  std::size_t& depth_;
  std::size_t levels_;
};

}  // namespace zarn::engine::ir
