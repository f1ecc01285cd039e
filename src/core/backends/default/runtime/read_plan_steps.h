#pragma once
// The shape every read-only plan shares: one deferred transaction around
// the steps that yield its one result table.

#include <cstdint>
#include <string>
#include <vector>

#include "core/engine/ir/ir_projection.h"
#include "core/engine/op.h"

namespace zarn::runtime {

// The column flag of each visible item, in order: Node 1, Edge 2, Path 3,
// every other kind 0. Hidden ordering and aggregate items have no column.
std::vector<std::uint8_t> projection_phases(const std::vector<engine::ir::ReturnItem>& items);

// BeginDeferred, the body steps, Commit.
engine::StatementPlan deferred_read_plan(std::vector<engine::Op> body);

// BeginDeferred, YieldSelect(sql, flags), Commit.
engine::StatementPlan single_select_plan(std::string sql, std::vector<std::uint8_t> column_flags);

}  // namespace zarn::runtime
