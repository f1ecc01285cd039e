#pragma once
// Values a MATCH compares its nodes' properties with that the rows seeding
// the block settle alone: an expression over their columns, parameters and
// literals (b.i = (i * 7919) % 3000 + 1) can be computed once per seed row
// and find the nodes through the property indexes.

#include "core/backends/default/staged/stage3/deferred_filters.h"

namespace zarn::staged {

// True when `expr` reads nothing but the columns of `scope` (a variable or
// row field they carry, a property of a node whose id they carry),
// parameters and literals, and has the same value wherever it is computed
// (no random value, no realtime clock reading, no list iteration).
bool reads_only_seed_row(const BindsRowScope& scope, const engine::ir::ResolvedIRExpr& expr);

}  // namespace zarn::staged
