#pragma once
// After grouping, an expression over grouped values (`n.age + count(*)`
// with the grouping item `n.age`) reads those values from the output
// columns that hold them, not from the rows that were grouped away.

#include <vector>

#include "core/engine/ir/ir_projection.h"
#include "core/engine/ir/var_classification.h"

namespace zarn::engine::ir {

// Rewrites every post-aggregation Scalar of `items`: a sub-expression that
// names a grouping item's value (a variable, its property, id, type, path
// parts, or the column text of a grouping Scalar) becomes Var of that
// item's column. Slots are named through the three maps.
void read_grouping_columns(std::vector<ReturnItem>& items, const NameSlots& node_vars, const NameSlots& edge_vars,
                           const NameSlots& path_vars);

}  // namespace zarn::engine::ir
