#pragma once
// The stand-alone index procedure plans: a CALL of a vector or full-text
// query procedure without a YIELD WHERE, alone or followed by exactly one
// RETURN of its yielded variables. One step runs the search into a
// temporary table, one SELECT reads it best score first.

#include <optional>
#include <vector>

#include "core/backends/default/runtime/procedure_projection.h"
#include "core/backends/default/store.h"
#include "core/engine/ir/procedure_call_plan.h"
#include "core/engine/op.h"
#include "ql/ast/syntax_tree.h"

namespace zarn::runtime {

// How many hits the search fetches so that the page SKIP/LIMIT asks for is
// there: a full-text call's own limit (`limit_option`: given in the call)
// caps it, a vector call fetches at least one.
std::uint64_t procedure_fetch_count(const engine::ir::ProcedureCallPlan& call, bool limit_option,
                                    const ProcedureProjection& projection);

// Nothing for any other statement shape, and for a RETURN this plan cannot
// project (the staged pipeline takes it). Throws EngineError InvalidQuery
// for arguments the procedure refuses and for a database without sidecars.
std::optional<engine::StatementPlan> plan_procedure_query(const backend::Store& db,
                                                          const std::vector<ql::Clause>& clauses);

}  // namespace zarn::runtime
