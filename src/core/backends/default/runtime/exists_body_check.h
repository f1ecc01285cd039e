#pragma once
// The refusals of full EXISTS { ... } bodies whose rows would mix the outer
// rows: the subquery is decided for all outer rows at once, so paging
// inside it, aggregating in its final RETURN, or a WITH of aggregates alone
// (one row per outer row, whether rows reach it or not) cannot be kept apart
// per outer row.

#include <vector>

#include "ql/ast/syntax_tree.h"

namespace zarn::runtime {

// Throws EngineError InvalidQuery "full existential subquery WITH with
// SKIP/LIMIT is not supported yet", "full existential subquery WITH with
// aggregates is not supported yet" (no grouping key), "full existential subquery RETURN with
// SKIP/LIMIT is not supported yet" or "full existential subquery final
// RETURN with aggregates is not supported yet" for the first such clause.
void refuse_row_mixing_exists_body(const std::vector<ql::Clause>& body);

}  // namespace zarn::runtime
