#pragma once
// The statement planner: one engine statement (parameters bound, validated)
// to its plan. Maintenance statements are planned here (PRAGMA, ANALYZE,
// VACUUM DATABASE, MIGRATE DATABASE); queries and the query inside EXPLAIN
// go to the query planner, UNION to the union planner, SHOW CURRENT GRAPH
// SHAPE to its own planner. Statement kinds whose planners do not exist yet
// (index and constraint commands) are refused with "Invalid query: {kind} is
// not supported yet".
//
// Plans keep no reference to the statement.

#include <optional>
#include <vector>

#include "core/backends/default/runtime/bulk/bulk_row_source.h"
#include "core/backends/default/store.h"
#include "core/engine/cypher_normalize.h"
#include "core/engine/op.h"

namespace zarn::runtime {

// Throws EngineError (the schema refusal of ANALYZE and VACUUM DATABASE on
// an old schema, the query planner's errors).
engine::StatementPlan plan_statement(const backend::Store& db, const engine::EngineStatement& statement);

// The query route: the query planner's steps behind the temp-object
// cleanup, with the statement-clock step when their SQL reads a clock.
engine::StatementPlan plan_query(const backend::Store& db, const std::vector<ql::Clause>& clauses, bool explain);

// The bulk-write route of a query whose first UNWIND reads parameter rows the
// driver left unbound, wrapped as plan_query wraps; none when it declines
// (the driver then binds the rows and plans the query).
std::optional<engine::StatementPlan> plan_bulk_query(const backend::Store& db, const std::vector<ql::Clause>& clauses,
                                                     const bulk::ParameterRows& parameter_rows);

}  // namespace zarn::runtime
