#pragma once
// Bulk node property SET: UNWIND <rows> AS row MATCH (n ...) SET n.k = ...,
// where the MATCH names one node per row (by id or by a key property). The
// rows are resolved to nodes in one endpoint table; each SET item is then
// applied to all its nodes by a few set-based statements that keep the
// property counters exact. Rows apply in order, as the ordinary writer runs
// them: a node named by several rows keeps the last row's value, and
// SET n.k = coalesce(n.k, row.v) fills a node without k from its first row
// with a non-NULL v.

#include <optional>
#include <string>
#include <vector>

#include "core/backends/default/runtime/bulk/bulk_id_resolution.h"
#include "core/backends/default/runtime/bulk/bulk_row_source.h"
#include "core/backends/default/store.h"
#include "core/engine/op.h"

namespace zarn::runtime::bulk {

// The statements applying the items, item i through the work table
// "{final_base}_{i}", to the nodes of `endpoint_table`
// (__bind_rowid, node_id, label_group_id) read with the rows of
// `source_sql`. The item keys must be distinct.
std::string node_set_items_sql(const std::string& endpoint_table, const std::string& source_sql,
                               const std::vector<ResolvedSetItem>& items, const std::string& final_base);

// The plan of the shape, none when the statement has another one. Throws
// the dictionary's EngineErrors.
std::optional<engine::StatementPlan> plan_bulk_node_set(const backend::Store& db, const DetectedRowSource& rows,
                                                        const std::vector<ql::Clause>& clauses);

}  // namespace zarn::runtime::bulk
