#pragma once
// OPTIONAL MATCH on the read fast path, in two shapes, each one SELECT over
// the read emitter's SELECTs:
// - MATCH ... OPTIONAL MATCH ... RETURN: the MATCH rows, each kept as it is,
//   LEFT JOINed to the OPTIONAL MATCH rows on the ids of the node variables
//   both share; a MATCH row without a partner gives nulls for the optional
//   side's columns.
// - OPTIONAL MATCH ... RETURN: the matches, or one row of nulls when there
//   is none.
// RETURN items must be graph variables, their ids, properties or types.

#include <optional>
#include <vector>

#include "core/backends/default/store.h"
#include "core/engine/op.h"
#include "ql/ast/syntax_tree.h"

namespace zarn::runtime {

// None when the clauses are not Match, OptionalMatch, Return of that form.
// Throws the lowering's errors.
std::optional<engine::StatementPlan> plan_match_then_optional(const backend::Store& db,
                                                              const std::vector<ql::Clause>& clauses);

// None when the clauses are not OptionalMatch, Return of that form. Throws
// the lowering's errors.
std::optional<engine::StatementPlan> plan_optional_alone(const backend::Store& db,
                                                         const std::vector<ql::Clause>& clauses);

}  // namespace zarn::runtime
