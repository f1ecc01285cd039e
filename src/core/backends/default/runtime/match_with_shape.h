#pragma once
// MATCH ... WITH ... RETURN on the read fast path: the MATCH with its WITH
// as the read emitter's SELECT, the WITH's WHERE (when there is one) as a
// filter over those rows, each further WITH a SELECT over the one before,
// and the RETURN computed over the last WITH's columns.

#include <optional>
#include <vector>

#include "core/backends/default/store.h"
#include "core/engine/op.h"
#include "ql/ast/syntax_tree.h"

namespace zarn::runtime {

// None when the clauses are not Match, With..., Return in a form written here
// (a WITH WHERE reading graph values, a WITH WHERE with ORDER BY or paging,
// RETURN items that are not scalars over the WITH's columns, ...). Throws
// the lowering's errors.
std::optional<engine::StatementPlan> plan_match_with_return(const backend::Store& db,
                                                            const std::vector<ql::Clause>& clauses);

// MATCH ... WITH a, b WHERE ... RETURN ..., where the WITH only passes
// variables on under their own names (no DISTINCT, aggregate, ordering or
// paging): the WITH's WHERE joins the MATCH's and the statement is planned
// as MATCH ... RETURN. None for any other statement.
std::optional<engine::StatementPlan> plan_passthrough_with(const backend::Store& db,
                                                           const std::vector<ql::Clause>& clauses);

}  // namespace zarn::runtime
