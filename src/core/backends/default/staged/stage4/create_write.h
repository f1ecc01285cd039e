#pragma once
// CREATE of one pattern: every binds row creates its own copy. Nodes are
// inserted in binds-row order with one multi-row INSERT each, their ids
// computed from last_insert_rowid(); relationships then connect new or
// bound nodes; label groups, properties and graph-shape deltas go alongside.

#include <cstdint>
#include <string>

#include "core/backends/default/staged/stage4/stage4_ops.h"
#include "core/backends/default/staged/stage4/write_expr_sql.h"
#include "core/engine/ir/hybrid_plan.h"

namespace zarn::staged::stage4 {

struct CreateTarget {
  const Stage4Context& context;
  const WriteNames& names;
  const BindsSchema& schema;
  std::string binds;  // the binds table, quoted
};

// Throws EngineError: InvalidQuery "duplicate key '{}' in CREATE node
// property map" (relationship), the errors of the value lowering, Internal
// for a missing binds column or dictionary id.
void plan_create(const CreateTarget& target, const engine::ir::CreateWrite& create, std::uint64_t& temp_counter,
                 Steps& steps);

}  // namespace zarn::staged::stage4
