#pragma once
// The query runner: the plan of a plain query (and of the query inside
// EXPLAIN). A stand-alone index procedure call has a plan of its own;
// read-only queries go to the read-only fast path; queries that write go,
// after the schema check, to the staged read-write script, unless the
// bulk-write executor takes them first.

#include <optional>
#include <vector>

#include "core/backends/default/runtime/bulk/bulk_row_source.h"
#include "core/backends/default/store.h"
#include "core/engine/op.h"
#include "ql/ast/syntax_tree.h"

namespace zarn::runtime {

// Throws EngineError: a writing query on an old schema ("write query", or
// "read-write query" when it also reads), and the errors of the route taken.
std::vector<engine::Op> plan_query_steps(const backend::Store& db, const std::vector<ql::Clause>& clauses);

// The bulk-write route alone: its steps, index upkeep included, or none when
// the small-write switch is off, the query does not write or no bulk shape
// takes it. `parameter_rows` are the rows of the first UNWIND's parameter
// when the driver left it unbound. Throws as plan_query_steps.
std::optional<std::vector<engine::Op>> plan_bulk_write_steps(const backend::Store& db,
                                                             const std::vector<ql::Clause>& clauses,
                                                             const bulk::ParameterRows* parameter_rows);

}  // namespace zarn::runtime
