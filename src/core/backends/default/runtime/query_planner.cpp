#include "core/backends/default/runtime/query_planner.h"

#include "core/backends/default/runtime/index_dirty_tracking.h"
#include "core/backends/default/runtime/procedure_query.h"
#include "core/backends/default/runtime/read_only_query.h"
#include "core/backends/default/runtime/read_write_script.h"
#include "core/backends/default/runtime/runtime_switches.h"
#include "core/backends/default/runtime/whole_graph_clear.h"
#include "core/engine/cypher_summary.h"

namespace zarn::runtime {

std::vector<engine::Op> plan_query_steps(const backend::Store& db, const std::vector<ql::Clause>& clauses) {
  if (std::optional<engine::StatementPlan> procedure = plan_procedure_query(db, clauses)) {
    return std::move(procedure->ops);
  }
  const engine::AccessMode mode = engine::clause_access_mode(clauses);
  if (mode == engine::AccessMode::ReadOnly) return plan_read_only_query(db, clauses).ops;
  ensure_schema_writable(db, mode == engine::AccessMode::WriteOnly ? "write query" : "read-write query");
  if (mode == engine::AccessMode::ReadWrite) {
    if (std::optional<std::vector<engine::Op>> clear = plan_whole_graph_clear(db, clauses))
      return add_index_dirty_tracking(db, std::move(*clear));
  }
  return add_index_dirty_tracking(db, plan_read_write_script(db, clauses).ops);
}

}  // namespace zarn::runtime
