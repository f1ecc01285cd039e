#pragma once
// The plan of one MATCH with the RETURN or WITH that follows it, as the read
// lowering hands it to the read SQL emitters: the lowered patterns (node,
// relationship and path slots, per-element filters, the residual filter)
// and the lowered projection. A MATCH followed by anything else has an
// empty projection: no items, no filter, no SKIP or LIMIT.

#include "core/engine/ir/hybrid_plan.h"
#include "core/engine/ir/lower_match.h"

namespace zarn::engine::ir {

struct ReadPlan {
  LoweredMatch match;
  Projection projection;
};

}  // namespace zarn::engine::ir
