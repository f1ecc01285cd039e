#pragma once
// The query runner: the plan of a plain query (and of the query inside
// EXPLAIN). A stand-alone index procedure call has a plan of its own;
// read-only queries go to the read-only fast path; queries that write go,
// after the schema check, to the staged read-write script. The bulk-write
// fast path joins here once it exists.

#include <vector>

#include "core/backends/default/store.h"
#include "core/engine/op.h"
#include "ql/ast/syntax_tree.h"

namespace zarn::runtime {

// Throws EngineError: a writing query on an old schema ("write query", or
// "read-write query" when it also reads), and the errors of the route taken.
std::vector<engine::Op> plan_query_steps(const backend::Store& db, const std::vector<ql::Clause>& clauses);

}  // namespace zarn::runtime
