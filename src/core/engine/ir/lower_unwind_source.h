#pragma once
// The list expression of an UNWIND in a read-write block, lowered straight
// into resolved IR. Constants are folded (arithmetic and temporal calls),
// literal lists and maps are lowered item by item, and a bare variable is
// looked up in the block's variable maps; anything else goes through
// lower_expr and the caller's resolution.

#include <functional>

#include "core/engine/ir/ir_expr.h"
#include "core/engine/ir/var_classification.h"
#include "ql/ast/syntax_tree.h"

namespace zarn::engine::ir {

// The block's variables by kind, each name to its slot. A name is looked up
// in the node, relationship, path and value maps, in that order.
struct UnwindVarSlots {
  const NameSlots& nodes;
  const NameSlots& edges;
  const NameSlots& paths;
  const NameSlots& values;
};

// Checks the variables of a lowered expression and resolves them to slots;
// throws the invalid-query error of a variable the block does not know.
using ExprResolver = std::function<ResolvedIRExpr(const IRExpr&)>;

// Failures are invalid-query errors: "UNWIND literal list cannot resolve
// variable '{}'" for a bare name in no map, "Integer division by zero" for
// an integer 0/0, and those of the folding, lower_expr and `resolve`.
ResolvedIRExpr lower_unwind_source(const ql::Expression& expression, const VarScopes& scopes,
                                   const UnwindVarSlots& slots, const ExprResolver& resolve);

}  // namespace zarn::engine::ir
