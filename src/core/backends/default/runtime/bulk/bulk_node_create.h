#pragma once
// Bulk node CREATE: UNWIND <rows> AS row CREATE (n:L {k: row.x, ...})
// [SET n.p = ...]. One INSERT ... SELECT makes a node per row; SQLite hands
// one statement's new ids out as one ascending range, so the node of row k
// is first_id + k - 1 and every property of every new node is written by
// one more INSERT ... SELECT. A fixed number of statements whatever the
// number of rows.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/backends/default/runtime/bulk/bulk_id_resolution.h"
#include "core/backends/default/runtime/bulk/bulk_row_source.h"
#include "core/backends/default/store.h"
#include "core/engine/op.h"

namespace zarn::runtime::bulk {

// The script: nodes of `label_group_id` counted under `label_ids` (label 0
// when empty), then the properties in order.
std::string node_create_script(const std::string& source_sql, std::int64_t label_group_id,
                               const std::vector<std::int64_t>& label_ids,
                               const std::vector<ResolvedSetItem>& properties);

// The plan of the shape, none when the statement has another one. Throws
// the dictionary's EngineErrors.
std::optional<engine::StatementPlan> plan_bulk_node_create(const backend::Store& db, const DetectedRowSource& rows,
                                                           const std::vector<ql::Clause>& clauses);

}  // namespace zarn::runtime::bulk
