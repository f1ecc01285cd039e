#pragma once
// Bulk relationship property SET: UNWIND <rows> AS row MATCH (a ...)-[r:T]->(b ...)
// SET r.k = ..., the MATCH naming both nodes per row (by id or by a key
// property). The rows are resolved to relationships in one table; each SET
// item is then applied to all of them by a few set-based statements.

#include <optional>
#include <vector>

#include "core/backends/default/runtime/bulk/bulk_row_source.h"
#include "core/backends/default/store.h"
#include "core/engine/op.h"

namespace zarn::runtime::bulk {

// The plan of the shape, none when the statement has another one. Throws
// the dictionary's EngineErrors.
std::optional<engine::StatementPlan> plan_bulk_edge_set(const backend::Store& db, const DetectedRowSource& rows,
                                                        const std::vector<ql::Clause>& clauses);

}  // namespace zarn::runtime::bulk
