#pragma once
// A call of a function no lowering knows is refused as soon as the statement
// is read, wherever it stands: also in a WITH item no later clause reads,
// which normalisation drops (see unread_with_items.h), so the check runs on
// the statement before it.

#include <string_view>

#include "ql/ast/statement.h"

namespace zarn::engine::ir {

// Whether some expression lowering takes a call of this name (ASCII case
// ignored, as lookups do): the registry's functions and aggregates, the value
// functions, the temporal calls and the graph accessors.
bool is_known_function_name(std::string_view name);

// Throws EngineError InvalidQuery for the first call, in source order, of a
// name no lowering knows, in a clause of the statement (a query, an EXPLAIN,
// every UNION branch, EXISTS bodies included): "Unknown function in RETURN:
// {name}({arguments})" in a RETURN or WITH clause, as the projection's own
// lowering says it, else "Unknown function: {name}({arguments})".
void check_function_names(const ql::Statement& statement);

}  // namespace zarn::engine::ir
