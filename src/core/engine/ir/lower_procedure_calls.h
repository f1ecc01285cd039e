#pragma once
// Lowering of index procedure calls: the clause of a CALL
// db.index.vector.* or db.index.fulltext.* with its arguments checked.
// Parameters are literals by now, so "literal" covers bound parameters.

#include <string>
#include <string_view>
#include <vector>

#include "core/engine/ir/procedure_call_plan.h"
#include "core/engine/segment.h"
#include "ql/ast/syntax_tree.h"

namespace zarn::engine::ir {

// The calls in order. Throws EngineError InvalidQuery: "{procedure}
// numberOfNearestNeighbours must be a non-negative integer literal" (0 asks
// for one neighbour), "{procedure} query list must contain literal values",
// "{procedure} query must be a string literal, bound string parameter,
// numeric list literal, or bound numeric list parameter", and the messages
// of expect_string_literal and of "options.limit".
std::vector<ProcedureCallPlan> lower_procedure_calls(const std::vector<BlockCall>& calls);
ProcedureCallPlan lower_procedure_call(const BlockCall& call);

// The text of a string literal; anything else throws InvalidQuery
// "{procedure} {argument} must be a string literal or bound string parameter".
std::string expect_string_literal(const ql::Expression& expression, std::string_view argument,
                                  std::string_view procedure);

// What a vector query searches with: a text (embedded by the index's
// embedder) or a list of literal values. Throws the query messages above.
types::PropertyValue vector_query_value(const ql::Expression& expression, std::string_view procedure);

}  // namespace zarn::engine::ir
