#pragma once
// A RETURN with no MATCH before it: one SELECT without FROM, so exactly one
// row (or none after LIMIT 0). Graph values cannot occur without a MATCH and
// are refused, as is any item that reads a variable.

#include "core/backends/default/store.h"
#include "core/engine/op.h"
#include "ql/ast/syntax_tree.h"

namespace zarn::runtime {

// No RETURN at all gives the plan BeginDeferred, Commit. Throws EngineError
// InvalidQuery: "RETURN graph value requires MATCH or OPTIONAL MATCH";
// "{label} cannot reference a variable without MATCH, OPTIONAL MATCH, or
// UNWIND" with "RETURN expression", "RETURN aggregate expression" or
// "percentile argument"; "RETURN aggregate cannot reference a graph variable
// without MATCH"; "DISTINCT is not supported for percentile aggregates";
// "percentile aggregate requires a percentile argument"; and the errors of
// the item and SKIP/LIMIT lowering.
engine::StatementPlan plan_return_only(const backend::Store& db, const ql::ReturnClause* ret);

}  // namespace zarn::runtime
