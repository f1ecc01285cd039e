#pragma once
// Stage 4: a block's writes as set-based SQL against its binds table, every
// created entity tied to its binds row through `__rn`. Plans only.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/backends/default/staged/binds_schema.h"
#include "core/engine/ir/hybrid_plan.h"

namespace zarn::staged {

struct Stage4Context {
  const BlockIds* block_ids = nullptr;
  // Graph-shape sections the block touches: node scope, node property, edge
  // scope, edge property. Filled by emit_stage4's pre-scan.
  std::array<std::uint8_t, 4> sections{};
  bool keep_graph_shape = false;  // stored schema version 5 or later
  bool trigger_mode = false;      // set by the pre-scan
};

struct Stage4Output {
  std::vector<engine::Op> steps;
  std::optional<std::string> deleted_edge_types;
  std::uint64_t temp_counter = 0;
};

// Throws EngineError (see stage4 shape and dictionary errors).
Stage4Output emit_stage4(Stage4Context& context, std::uint64_t temp_counter, const StageOutput& stage3,
                         const engine::ir::HybridPlan& plan);

}  // namespace zarn::staged
