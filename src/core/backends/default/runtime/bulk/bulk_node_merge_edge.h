#pragma once
// Bulk node MERGE with a relationship: UNWIND <rows> AS row [WITH ...]
// MATCH (a <found from the row>) MERGE (m:L {key: <row column>}) and then
// MERGE or CREATE (a)-[:T]->(m) (either direction). As the ordinary route
// runs it: every (row, matched node) in the order the MATCH yields them
// merges the node, rows that match nothing merge nothing; a created
// relationship is made per (row, matched node, merged node), a merged one
// once per pair unless one of the type already links it in that direction.

#include <optional>
#include <vector>

#include "core/backends/default/runtime/bulk/bulk_row_source.h"
#include "core/backends/default/store.h"
#include "core/engine/op.h"

namespace zarn::runtime::bulk {

// The plan of the shape, none when the statement has another one. Throws
// the dictionary's EngineErrors.
std::optional<engine::StatementPlan> plan_bulk_node_merge_edge(const backend::Store& db, const DetectedRowSource& rows,
                                                               const std::vector<ql::Clause>& clauses);

}  // namespace zarn::runtime::bulk
