#include "core/backends/default/runtime/bulk/bulk_write_executor.h"

#include "core/backends/default/runtime/bulk/bulk_node_create.h"
#include "core/backends/default/runtime/bulk/bulk_node_merge.h"
#include "core/backends/default/runtime/bulk/bulk_node_set.h"

namespace zarn::runtime::bulk {

std::optional<engine::StatementPlan> execute_bulk_writes(const backend::Store& db,
                                                         const std::vector<ql::Clause>& clauses,
                                                         const ParameterRows* parameter_rows) {
  if (db.schema_version < kBulkMinSchemaVersion) return std::nullopt;
  if (const auto rows = detect_bulk_row_source(clauses, parameter_rows)) {
    // 1. Relationship import over the rows: not built yet.
    if (auto plan = try_bulk_node_write(db, *rows, clauses)) return plan;   // 2. node MERGE
    if (auto plan = plan_bulk_node_set(db, *rows, clauses)) return plan;    // 3. node property SET
    if (auto plan = plan_bulk_node_create(db, *rows, clauses)) return plan; // 4. node CREATE
    // 5 to 10. Relationship SET, MERGE and CREATE over the rows: not built yet.
  }
  // 11 to 14. Delete and property-clear shortcuts, literal small writes: join here.
  return std::nullopt;
}

}  // namespace zarn::runtime::bulk
