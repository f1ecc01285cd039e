#pragma once
// The writes of a block with a MERGE, applied to the rows one after the
// other. A MERGE resolves all rows at once (merge_write.h), grouping them by
// what they look for; that holds only while nothing else the statement
// writes can change whether a later row's pattern matches. When something
// can (a DELETE, a write of a property or label a MERGE matches on, a map
// write that may, a CREATE or another MERGE making a node with a MERGE node's labels or
// a relationship of a MERGE's type), each row runs every write of the block
// over a one-row copy of the binds table, seeing what the rows before it
// wrote, and the rows it leaves are appended, in order, to the result.

#include <cstdint>
#include <functional>
#include <vector>

#include "core/backends/default/staged/stage4/set_write.h"
#include "core/engine/ir/hybrid_plan.h"

namespace zarn::staged::stage4 {

// Whether the writes have a MERGE whose rows must be resolved one by one.
bool merge_needs_row_order(const std::vector<engine::ir::WriteOp>& writes);

// Plans the writes (`plan_writes` over a target) as one step: when the
// statement runs, all rows at once over `target` for a binds table of at
// most one row, else row by row as above.
void plan_writes_in_row_order(const WriteTarget& target, std::uint64_t& temp_counter,
                              const std::function<void(const WriteTarget&, Steps&)>& plan_writes, Steps& steps);

}  // namespace zarn::staged::stage4
