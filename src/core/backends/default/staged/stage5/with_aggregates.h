#pragma once
// The hand-over of a block whose WITH aggregates: the next block's binds
// table holds one row per group that passes the WITH's WHERE, ordered (by
// default in order of the group's first binds row), paged and numbered from
// 1 in that order. Graph items are carried as "<alias>__id", every other
// visible item under its alias; hidden ORDER BY keys and aggregate columns
// are not carried.

#include <string>
#include <vector>

#include "core/backends/default/staged/stage5/projection_scalar_sql.h"

namespace zarn::staged {

struct WithAggregatesSql {
  std::vector<BindsColumn> columns;  // of the next binds table, after "__rn"
  std::string create_sql;            // drops and creates the next binds table
  std::string fill_sql;              // one INSERT ... SELECT
};

// Throws EngineError: InvalidQuery "unsupported Stage5 shape: ..." for path
// items, a WHERE with patterns, or no aggregate item; the errors of the
// aggregate and scalar SQL; Internal for a plan that does not match its
// binds table.
WithAggregatesSql with_aggregates_sql(const ProjectionScope& scope, const engine::ir::Projection& projection,
                                      const std::string& next_table);

}  // namespace zarn::staged
