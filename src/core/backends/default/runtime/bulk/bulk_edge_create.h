#pragma once
// Bulk relationship CREATE: UNWIND <rows> AS row MATCH <two nodes from the
// row> CREATE (a)-[:T {k: <row value>, ...}]->(b) [SET r.p = ...]. Both
// endpoints are resolved into endpoint tables, every pair of a row's nodes
// gets one relationship, made by one INSERT in the order the ordinary route
// meets them; SQLite hands one statement's new ids out as one ascending
// range, so properties and counters follow from that range in bulk.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/backends/default/runtime/bulk/bulk_row_source.h"
#include "core/backends/default/store.h"
#include "core/engine/op.h"

namespace zarn::runtime::bulk {

// One relationship of the type, without properties, per (row, source node,
// target node) of two endpoint tables (the target indexed by __bind_rowid),
// created in `order` over source_endpoint and target_endpoint.
std::string edge_create_between_sql(const std::string& source_table, const std::string& target_table,
                                    std::int64_t type_id, const std::string& order);

// The plan of the shape, none when the statement has another one. Throws
// the dictionary's EngineErrors.
std::optional<engine::StatementPlan> plan_bulk_edge_create(const backend::Store& db, const DetectedRowSource& rows,
                                                           const std::vector<ql::Clause>& clauses);

}  // namespace zarn::runtime::bulk
