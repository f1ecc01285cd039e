#pragma once
// The blocks of a staged script as lowered, each with the full EXISTS { ... }
// conjuncts taken out of its filters. Such a subquery runs after Stage 3 of
// its block, for all the block's rows at once: its own blocks start from a
// copy of those rows, each row carrying its number in the value variable
// `__zarn_exists_outer_rn` through every WITH to the final RETURN, and the
// rows whose number comes out (or, for NOT EXISTS, does not) are kept.

#include <memory>
#include <string_view>
#include <vector>

#include "core/engine/ir/function_registry.h"
#include "core/engine/ir/hybrid_plan.h"
#include "core/engine/segment.h"

namespace zarn::runtime {

struct ExistsPlan;

struct ScriptBlock {
  engine::ir::HybridPlan plan;
  std::vector<std::shared_ptr<const ExistsPlan>> exists;
};

struct ExistsPlan {
  std::vector<ScriptBlock> blocks;  // the last returns the outer row numbers
  bool negated = false;
};

inline constexpr std::string_view kExistsOuterRn = "__zarn_exists_outer_rn";

// Lowers the block with `scope` as lower_hybrid_segment does, then its
// existential subqueries, each against the variables the block's rows
// carry. Throws EngineError InvalidQuery: lowering's errors, the refusals
// of extract_exists_conjuncts and of subquery bodies whose rows cannot be
// kept apart per outer row, and "EXISTS subqueries in staged queries are not
// supported yet" for a full subquery in the WHERE of an OPTIONAL MATCH or of
// a variable-length relationship.
ScriptBlock lower_script_block(const engine::StatementBlock& block, const engine::ir::FunctionRegistry& registry,
                               engine::ir::CarriedScope& scope);

}  // namespace zarn::runtime
