#pragma once
// Lowering of the per-row property values of CREATE and MERGE patterns
// straight into resolved IR. The language is narrow on purpose: literals and
// arithmetic (folded when constant), temporal calls, lists, variables,
// property reads of a variable, and lower()/toLower(), trim() and
// substring(). A row variable reads its value column; a bare node or
// relationship variable stands for its id.
//
// Failures are EngineError InvalidQuery; trees deeper than kMaxIrDepth are
// refused.

#include "core/engine/ir/ir_expr.h"
#include "core/engine/ir/var_classification.h"
#include "ql/ast/syntax_tree.h"

namespace zarn::engine::ir {

// A name is a row variable when `rows` holds it, else a node variable, else
// a relationship variable; each map gives the slot.
ResolvedIRExpr lower_simple_expr(const ql::Expression& expression, const NameSlots& rows,
                                 const NameSlots& nodes, const NameSlots& edges);

}  // namespace zarn::engine::ir
