#include "core/engine/ir/ir_depth.h"

#include "ql/parser/kernel/depth_guard.h"

namespace zarn::engine::ir {

namespace {

// Enough for the deepest walk's own frames and for unwinding an error.
constexpr std::size_t kMinStackBytes = 256 * 1024;

}  // namespace

bool machine_stack_low() noexcept { return ql::parser::remaining_stack_bytes() < kMinStackBytes; }

}  // namespace zarn::engine::ir
