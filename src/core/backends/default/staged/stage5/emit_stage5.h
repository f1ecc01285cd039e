#pragma once
// Stage 5: what a block hands on once its binds table is filled and its
// writes are done: nothing (no RETURN or WITH), the statement's result table
// (RETURN: one YieldSelect step) or the next block's binds table (WITH).
// Plans only; never touches the connection.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/backends/default/staged/binds_schema.h"
#include "core/engine/ir/hybrid_plan.h"
#include "core/engine/op.h"

namespace zarn::staged {

struct Stage5Context {
  const BlockIds* block_ids = nullptr;
  // Where the relationships deleted by this or an earlier block keep their
  // types (Stage 4's table); absent when none was deleted.
  std::optional<std::string> deleted_edge_types;
};

enum class Stage5Result : std::uint8_t { NoProjection = 0, Final = 1, HandOver = 2 };

struct Stage5Output {
  Stage5Result result = Stage5Result::NoProjection;
  // Final: exactly one YieldSelect. HandOver: the steps that create and
  // fill the next block's binds table. Either after the step that computes
  // on every row the items that may fail, when the projection pages
  // (paged_items_check.h).
  std::vector<engine::Op> steps;
  std::optional<SeedTable> handover;  // HandOver: what the next block reads
};

// Throws EngineError: InvalidQuery "unsupported Stage5 shape: ..." for a
// projection not served yet (aggregates, path items),
// Internal for a plan that does not match its binds table.
Stage5Output emit_stage5(const Stage5Context& context, const StageOutput& stage3, const engine::ir::HybridPlan& plan);

}  // namespace zarn::staged
