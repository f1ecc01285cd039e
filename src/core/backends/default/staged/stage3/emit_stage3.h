#pragma once
// Stage 3: the steps that fill a block's binds table, one row per binding of
// its variables (MATCH, UNWIND, row sources, the previous block's rows).
// Plans only; never touches the connection.

#include <cstdint>

#include "core/backends/default/staged/binds_schema.h"
#include "core/engine/ir/hybrid_plan.h"

namespace zarn::staged {

// `temp_counter` is the block's counter after the runtime took the binds
// table's name. Throws EngineError: InvalidQuery "unsupported Stage3 shape:
// ..." for a plan shape no builder serves, Internal for a planner defect.
StageOutput emit_stage3(const Stage3Context& context, std::uint64_t temp_counter,
                        const engine::ir::HybridPlan& plan);

}  // namespace zarn::staged
