#pragma once
// Bulk relationship MERGE: UNWIND <rows> AS row MATCH <two nodes from the
// row> MERGE (a)-[r:T {k: <row value>, ...}]->(b), optionally followed by
// SET r.w = ... on keys other than the merge keys. With the ordinary
// writer's row-by-row meaning: every distinct (source, target, merge
// values) the rows name gets one relationship of the type unless one in
// that direction holds those values already, created in the order the
// ordinary route meets them; a NULL merge value fails the statement. The
// SET items then apply to every relationship a row found or made, rows in
// order.

#include <optional>
#include <vector>

#include "core/backends/default/runtime/bulk/bulk_row_source.h"
#include "core/backends/default/store.h"
#include "core/engine/op.h"

namespace zarn::runtime::bulk {

// The plan of the shape, none when the statement has another one. Throws
// the dictionary's EngineErrors.
std::optional<engine::StatementPlan> plan_bulk_edge_merge(const backend::Store& db, const DetectedRowSource& rows,
                                                          const std::vector<ql::Clause>& clauses);

}  // namespace zarn::runtime::bulk
