#pragma once
// The query planner: the steps of a plain query (and of the query inside
// EXPLAIN). It picks the read-only fast path or the staged read-write script.

#include <vector>

#include "core/backends/default/store.h"
#include "core/engine/op.h"
#include "ql/ast/syntax_tree.h"

namespace zarn::runtime {

// Throws EngineError. A writing query is refused on an old schema ("write
// query", or "read-write query" when it also reads), and a writing query's
// clauses must cut into blocks (the segmenter's clause-order errors). Until
// the read and write planners exist every query then ends with "Invalid
// query: query execution is not supported yet".
std::vector<engine::Op> plan_query_steps(const backend::Store& db, const std::vector<ql::Clause>& clauses);

}  // namespace zarn::runtime
