#pragma once
// The rows a block's binds table needs at most: a block that only reads
// rows (UNWIND lists and ranges, bound rows, the previous block's rows) and
// hands them to a plain projection with a literal LIMIT needs its first
// SKIP + LIMIT rows, so its fill, and a range it unwinds, may stop there.

#include <cstdint>
#include <optional>

#include "core/engine/ir/hybrid_plan.h"

namespace zarn::runtime {

// The limit, or none when the block matches a pattern, filters, writes,
// orders, deduplicates or aggregates its rows, expands them by OPTIONAL
// MATCH or a procedure call, projects an item that may fail (computed on
// every row), or has no literal LIMIT.
std::optional<std::uint64_t> plan_limit_hint(const engine::ir::HybridPlan& plan);

}  // namespace zarn::runtime
