#pragma once
// The result table of a block's RETURN with aggregates: the grouped rows
// (grouped_rows.h) projected to the visible items, expressions over
// aggregates computed per group, ordered (groups without ORDER BY, and ties,
// in order of their first binds row), SKIP and LIMIT. Hidden ORDER BY keys
// and aggregate columns are never returned.

#include "core/backends/default/staged/stage5/return_select.h"

namespace zarn::staged {

// Throws EngineError: InvalidQuery "unsupported Stage5 shape: ..." for path
// items, arguments RETURN does not aggregate, or no aggregate item at all;
// Internal for a plan that does not match its binds table.
ReturnSelect emit_return_aggregates(const ProjectionScope& scope, const engine::ir::Projection& projection);

}  // namespace zarn::staged
