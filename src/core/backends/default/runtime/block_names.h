#pragma once
// The names one block of a read-write statement uses: the property keys,
// labels and relationship types its plan reads or writes, gathered before
// the block dictionary makes sure of their ids.
//
// Read names are only looked up; written names (the labels, types and keys
// a CREATE gives) are created when missing. Names inside a full EXISTS
// subquery body are not gathered: such blocks are refused before this runs.

#include "core/backends/default/catalog/block_dictionary.h"
#include "core/engine/ir/hybrid_plan.h"

namespace zarn::runtime {

// Walks the node, relationship and variable-length patterns with their
// filters, the block's WHERE, the UNWIND sources, the projection and the
// writes. Throws EngineError InvalidQuery for an expression nested deeper
// than the IR depth limit.
backend::catalog::BlockNames collect_block_names(const engine::ir::HybridPlan& plan);

}  // namespace zarn::runtime
