#pragma once
// A block of a read-write statement lowered into its HybridPlan: the MATCH
// patterns, the variables carried from the block before, the UNWIND
// sources, the writes and the WITH or RETURN, with the driver that produces
// the block's rows and the graph variables the later stages must carry.
//
// Not lowered yet, refused as not supported: OPTIONAL MATCH, procedure
// calls, SET, REMOVE and MERGE.

#include "core/engine/ir/function_registry.h"
#include "core/engine/ir/hybrid_plan.h"
#include "core/engine/segment.h"

namespace zarn::engine::ir {

// Lowers the block with what the blocks before it left in `scope`, then
// replaces `scope` with what the next block sees (hand_over_scope). On
// failure `scope` keeps what it held, plus the row sources of the block's
// UNWIND BIND(...) clauses. Throws EngineError InvalidQuery.
HybridPlan lower_hybrid_segment(const StatementBlock& block, const FunctionRegistry& registry,
                                CarriedScope& scope);

// The lowering alone; of `scope` it changes only the row sources.
HybridPlan lower_clause_hybrid(const StatementBlock& block, const FunctionRegistry& registry,
                               CarriedScope& scope);

}  // namespace zarn::engine::ir
