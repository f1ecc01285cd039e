#include "core/backends/default/runtime/bulk/bulk_write_executor.h"

#include "core/backends/default/runtime/bulk/bulk_edge_create.h"
#include "core/backends/default/runtime/bulk/bulk_edge_import.h"
#include "core/backends/default/runtime/bulk/bulk_edge_merge.h"
#include "core/backends/default/runtime/bulk/bulk_edge_set.h"
#include "core/backends/default/runtime/bulk/bulk_node_create.h"
#include "core/backends/default/runtime/bulk/bulk_node_merge.h"
#include "core/backends/default/runtime/bulk/bulk_node_merge_edge.h"
#include "core/backends/default/runtime/bulk/bulk_node_set.h"
#include "core/backends/default/runtime/bulk/bulk_shortcuts.h"
#include "core/backends/default/runtime/bulk/small_write_merge.h"

namespace zarn::runtime::bulk {

std::optional<engine::StatementPlan> execute_bulk_writes(const backend::Store& db,
                                                         const std::vector<ql::Clause>& clauses,
                                                         const ParameterRows* parameter_rows) {
  if (db.schema_version >= kBulkMinSchemaVersion) {
    if (const auto rows = detect_bulk_row_source(clauses, parameter_rows)) {
      if (auto plan = try_bulk_edge_import(db, *rows, clauses)) return plan;   // 1. relationship import
      if (auto plan = try_bulk_node_write(db, *rows, clauses)) return plan;    // 2. node MERGE
      if (auto plan = plan_bulk_node_set(db, *rows, clauses)) return plan;     // 3. node property SET
      if (auto plan = plan_bulk_node_create(db, *rows, clauses)) return plan;  // 4. node CREATE
      if (auto plan = plan_bulk_edge_set(db, *rows, clauses)) return plan;     // 5. relationship SET
      if (auto plan = plan_bulk_edge_merge(db, *rows, clauses)) return plan;   // 6, 7. relationship MERGE (+ SET)
      if (auto plan = plan_bulk_node_merge_edge(db, *rows, clauses)) return plan;  // 8, 9. node MERGE + relationship
      if (auto plan = plan_bulk_edge_create(db, *rows, clauses)) return plan;  // 10. relationship CREATE
    }
  }
  // Literal MERGE chains, then 11 to 14: delete and property-clear shortcuts
  // and literal small writes (each checks the schema version it needs).
  if (auto plan = try_small_write_merge(db, clauses)) return plan;
  return try_bulk_delete_or_literal_write(db, clauses);
}

}  // namespace zarn::runtime::bulk
