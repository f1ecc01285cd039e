#pragma once
// The rewriting a MATCH's WHERE goes through before it is split: length(p)
// of a path the block's MATCH binds becomes the number of its relationships,
// every other call is offered to its registry entry's WHERE hook (which may
// replace it, as coalesce() of literals becomes the first non-null one), and
// constant arithmetic folds to a literal. The result is a new tree of the
// same shape; the input is not changed. EXISTS bodies are rewritten the same
// way.
//
// Nothing here refuses a query: a hook's failure leaves the call as written,
// and the WHERE lowering reports what it cannot lower. Only errors no
// lowering could get past are thrown (a constant that overflows, a tree
// nested deeper than kMaxIrDepth).

#include <vector>

#include "core/engine/ir/function_registry.h"
#include "ql/ast/syntax_tree.h"

namespace zarn::engine::ir {

ql::Expression rewrite_where_expr(const ql::Expression& expression, const FunctionCallContext& ctx);

// Every clause rewritten, in order: the conditions, items and arguments it
// holds; patterns are copied.
std::vector<ql::Clause> rewrite_where_clauses(const std::vector<ql::Clause>& clauses,
                                              const FunctionCallContext& ctx);

// The literal of a rebuilt arithmetic expression when it folds, else the
// expression itself.
ql::Expression fold_rewritten_arith(ql::Expression rebuilt);

}  // namespace zarn::engine::ir
