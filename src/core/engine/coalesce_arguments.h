#pragma once
// coalesce() picks the first of its arguments that is not null; called with
// none it has nothing to pick from, and the statement is refused as written,
// wherever the call stands: also in a WITH item no later clause reads, which
// normalisation drops (see unread_with_items.h) and so runs on the
// statement before it.

#include "ql/ast/statement.h"

namespace zarn::engine {

// Throws EngineError InvalidQuery "coalesce() expects at least 1 argument"
// when a clause of the statement (a query, an EXPLAIN, every UNION branch,
// EXISTS bodies included) calls coalesce (any letter case) without
// arguments.
void check_coalesce_arguments(const ql::Statement& statement);

}  // namespace zarn::engine
