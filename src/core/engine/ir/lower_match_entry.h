#pragma once
// One MATCH with the WITH or RETURN that directly follows it, lowered into
// the read plan the read-only path emits as SQL: the lowered patterns, then
// the projection over them.

#include <optional>
#include <vector>

#include "core/engine/ir/function_registry.h"
#include "core/engine/ir/read_plan.h"

namespace zarn::engine::ir {

// Throws EngineError InvalidQuery: "MATCH requires one or more patterns",
// or the failure of the pattern lowering (reported before the projection is
// looked at) or of the projection lowering. A `next` clause other than WITH
// or RETURN, or none, leaves the projection empty.
ReadPlan lower_match(const FunctionRegistry& registry, const std::vector<ql::PathPattern>& patterns,
                     const std::optional<ql::Where>& where, const ql::Clause* next);

// lower_match, or the empty plan when it fails: callers that can take
// another route treat a plan without items as "not this route".
ReadPlan lower_match_fresh(const FunctionRegistry& registry, const std::vector<ql::PathPattern>& patterns,
                           const std::optional<ql::Where>& where, const ql::Clause* next);

}  // namespace zarn::engine::ir
