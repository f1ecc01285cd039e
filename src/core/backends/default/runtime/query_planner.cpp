/*
 * Chooses one route for a parsed query by trying specialised planners in a fixed order and falling
 * back to the general script. A planner declines by returning an empty optional, which passes
 * control to the next one. Steps of the writing routes are wrapped with index dirty tracking
 * before they are returned.
 */
#include "core/backends/default/runtime/query_planner.h"

#include "core/backends/default/runtime/bulk/bulk_write_executor.h"
#include "core/backends/default/runtime/filtered_vector_plan.h"
#include "core/backends/default/runtime/index_dirty_tracking.h"
#include "core/backends/default/runtime/procedure_query.h"
#include "core/backends/default/runtime/read_only_query.h"
#include "core/backends/default/runtime/read_write_script.h"
#include "core/backends/default/runtime/runtime_switches.h"
#include "core/backends/default/runtime/whole_graph_clear.h"
#include "core/engine/cypher_summary.h"

namespace zarn::runtime {
namespace {

const char* write_query_label(engine::AccessMode mode) {
  return mode == engine::AccessMode::WriteOnly ? "write query" : "read-write query";
}

}  // namespace

std::optional<std::vector<engine::Op>> plan_bulk_write_steps(const backend::Store& db,
                                                             const std::vector<ql::Clause>& clauses,
                                                             const bulk::ParameterRows* parameter_rows) {
  if (!small_write_fast_path_enabled()) return std::nullopt;
  const engine::AccessMode mode = engine::clause_access_mode(clauses);
  if (mode == engine::AccessMode::ReadOnly) return std::nullopt;
  // Runs before the bulk executor is tried, so an unsuitable schema throws even if no bulk shape
  // would have taken the query.
  ensure_schema_writable(db, write_query_label(mode));
  std::optional<engine::StatementPlan> plan = bulk::execute_bulk_writes(db, clauses, parameter_rows);
  if (!plan) return std::nullopt;
  // An engaged but empty vector differs from nullopt: the query counts as planned, and
  // plan_query_steps does not fall through to the script.
  if (plan->ops.empty()) return std::vector<engine::Op>{};  // nothing can match: nothing to run
  return add_index_dirty_tracking(db, std::move(plan->ops));
}

std::vector<engine::Op> plan_query_steps(const backend::Store& db, const std::vector<ql::Clause>& clauses) {
  if (std::optional<engine::StatementPlan> procedure = plan_procedure_query(db, clauses)) {
    return std::move(procedure->ops);
  }
  if (read_fast_path_enabled()) {
    if (std::optional<engine::StatementPlan> filtered = plan_filtered_vector_query(db, clauses)) {
      return std::move(filtered->ops);
    }
  }
  const engine::AccessMode mode = engine::clause_access_mode(clauses);
  if (mode == engine::AccessMode::ReadOnly) {
    if (!read_fast_path_enabled()) return plan_read_write_script(db, clauses).ops;
    return plan_read_only_query(db, clauses).ops;
  }
  // Needed although plan_bulk_write_steps checks too, since that function returns before its own
  // check when the small-write switch is off.
  ensure_schema_writable(db, write_query_label(mode));
  // These steps already carry the index tracking, so they are returned without wrapping them
  // again.
  if (std::optional<std::vector<engine::Op>> bulk = plan_bulk_write_steps(db, clauses, nullptr)) return std::move(*bulk);
  if (mode == engine::AccessMode::ReadWrite) {
    if (std::optional<std::vector<engine::Op>> clear = plan_whole_graph_clear(db, clauses))
      return add_index_dirty_tracking(db, std::move(*clear));
  }
  return add_index_dirty_tracking(db, plan_read_write_script(db, clauses).ops);
}

}  // namespace zarn::runtime
