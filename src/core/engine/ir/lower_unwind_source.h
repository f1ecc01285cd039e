#pragma once
// The list expression of an UNWIND in a read-write block, lowered straight
// into resolved IR. Constants are folded (arithmetic and temporal calls),
// literal lists and maps are lowered item by item, and a bare variable is
// looked up in the block's variable maps; anything else goes through
// lower_expr and the caller's resolution.

#include <cstdint>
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

// The longest constant range() an UNWIND source lists element by element.
inline constexpr std::int64_t kMaxMaterialisedRange = 10'000;

// Checks the variables of a lowered expression and resolves them to slots;
// throws the invalid-query error of a variable the block does not know.
using ExprResolver = std::function<ResolvedIRExpr(const IRExpr&)>;

// A range() over constant integer bounds becomes the list of its values (a
// Range with constant bounds past kMaxMaterialisedRange elements); other
// bounds stay a Range for the binds fill to enumerate.
//
// Failures are invalid-query errors: "range() expects 2 or 3 args, got {}",
// "range() step must not be 0" (constant step), "UNWIND literal list cannot resolve
// variable '{}'" for a bare name in no map, "Integer division by zero" for
// an integer 0/0, and those of the folding, lower_expr and `resolve`.
ResolvedIRExpr lower_unwind_source(const ql::Expression& expression, const VarScopes& scopes,
                                   const UnwindVarSlots& slots, const ExprResolver& resolve);

}  // namespace zarn::engine::ir
