#pragma once
// Bulk relationship import: UNWIND <rows> AS row followed by two or more
// MERGE items over the same rows, each a keyed node MERGE
// (n:L {key: <row column>}), optionally followed by one SET clause on n, or
// a relationship MERGE (a)-[:T]->(b) (or (a)<-[:T]-(b)) between two nodes
// merged earlier in the statement. Items run in statement order, each over
// every row: a node item merges (and sets) as the bulk node MERGE does and
// keeps the node of each row; a relationship item merges one relationship
// per distinct (source, target) the rows name unless one of the type
// already links them in that direction.

#include <optional>
#include <vector>

#include "core/backends/default/runtime/bulk/bulk_row_source.h"
#include "core/backends/default/store.h"
#include "core/engine/op.h"

namespace zarn::runtime::bulk {

// The plan of the shape, none when the statement has another one. Throws
// the dictionary's EngineErrors.
std::optional<engine::StatementPlan> try_bulk_edge_import(const backend::Store& db, const DetectedRowSource& rows,
                                                          const std::vector<ql::Clause>& clauses);

}  // namespace zarn::runtime::bulk
