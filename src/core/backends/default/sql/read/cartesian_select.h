#pragma once
// The read of a MATCH of lone node patterns that share no variable, as one
// statement: each pattern is compiled by the read plan emitter into a table
// cart_<i> (the node's value as n<v>, its id as n<v>_id), and one SELECT
// over their CROSS JOIN applies the MATCH's filter, the projection, the
// grouping, DISTINCT, the ordering and the paging.

#include <optional>
#include <string>

#include "core/backends/default/sql/read/cartesian_scalar_sql.h"
#include "core/backends/default/sql/read/read_catalog.h"
#include "core/engine/ir/read_plan.h"

namespace zarn::sql::read {

// The SELECT over cart_0 CROSS JOIN cart_1 ...: property joins of the
// filter (one per node and key) and of the projection (one per node and
// key), WHERE, GROUP BY (node ids, properties, pre-aggregation scalars),
// then ORDER BY and paging; a projection with ordering, hidden items or
// post-aggregation scalars is computed in an inner SELECT wrapped as __proj.
std::string emit_cartesian_select(const ReadCatalog& catalog, const CartesianNodes& nodes,
                                  const engine::ir::ReadPlan& plan);

// The whole statement "WITH cart_0 AS (...),\ncart_1 AS (...)\n<SELECT>"
// when the plan is a cartesian read the SELECT can write: lone node
// patterns only (one pattern is one component), no relationship or path,
// and a projection the cartesian expressions can render. None otherwise:
// the caller takes the general read SELECT, which gives the same rows. The
// plan must pass read_plan_unsupported_reason.
std::optional<std::string> cartesian_read_sql(const ReadCatalog& catalog, const engine::ir::ReadPlan& plan);

}  // namespace zarn::sql::read
