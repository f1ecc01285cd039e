#pragma once
// Lowering of the expressions that stand in RETURN and WITH items into
// symbolic IR: a policy of the expression walk (expr_walk.h). Unlike the
// general lowering (lower_expr.h) it knows the block's path variables
// (length(p), nodes(p), relationships(p) read the path; type() and labels()
// refuse one) and speaks of RETURN/WITH in its messages. Aggregates never reach it: the item lowering takes them.
//
// Failures are EngineError InvalidQuery; the first one ends the lowering.
// Trees nested deeper than kMaxIrDepth are refused.

#include "core/engine/ir/ir_expr.h"
#include "core/engine/ir/var_classification.h"
#include "ql/ast/syntax_tree.h"

namespace zarn::engine::ir {

// The graph variables in scope, by name; only membership is read.
struct ReturnScopes {
  const NameSlots& nodes;
  const NameSlots& edges;
  const NameSlots& paths;
};

IRExpr lower_return_expr(const ql::Expression& expr, const ReturnScopes& scopes);

}  // namespace zarn::engine::ir
