#include "core/backends/default/runtime/query_planner.h"

#include "base/engine_error.h"
#include "core/backends/default/runtime/runtime_switches.h"
#include "core/engine/cypher_summary.h"
#include "core/engine/segment.h"

namespace zarn::runtime {

std::vector<engine::Op> plan_query_steps(const backend::Store& db, const std::vector<ql::Clause>& clauses) {
  const engine::AccessMode mode = engine::clause_access_mode(clauses);
  if (mode != engine::AccessMode::ReadOnly) {
    ensure_schema_writable(db, mode == engine::AccessMode::WriteOnly ? "write query" : "read-write query");
    engine::segment_statement(clauses);
  }
  throw invalid_query("query execution is not supported yet");
}

}  // namespace zarn::runtime
