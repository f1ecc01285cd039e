#pragma once
// The SELECT of a block's RETURN without aggregates over its binds table:
// the projected items, DISTINCT (the lowest __rn of each group survives),
// ORDER BY (ties keep binds-table order), SKIP and LIMIT.

#include <cstdint>
#include <string>
#include <vector>

#include "core/backends/default/staged/stage5/projection_scalar_sql.h"

namespace zarn::staged {

struct ReturnSelect {
  std::string sql;
  std::vector<std::uint8_t> column_kinds;  // per output column: 1 node, 2 relationship, 3 path, 0 other
};

// Throws EngineError: InvalidQuery "unsupported Stage5 shape: ..." for items
// not served here (aggregates, paths), Internal for a variable index outside
// the plan's lists.
ReturnSelect emit_return_select(const ProjectionScope& scope, const engine::ir::Projection& projection);

}  // namespace zarn::staged
