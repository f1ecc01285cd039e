#pragma once
// Evaluates temporal calls whose arguments are literals while a query is
// lowered, so that date('2020-01-01') is one constant instead of an SQL call
// per row. The values come from the operations the temporal SQL functions run
// (types/temporal), so folding changes when a value is computed, never which
// value; and a call that would fail at run time fails here with the same
// message, never turning into a value. Every expression lowering tries this
// before lower_temporal_call (lower_temporal.h).

#include <functional>
#include <optional>

#include "core/engine/ir/ir_expr.h"
#include "ql/ast/syntax_tree.h"

namespace zarn::engine::ir {

// The compile-time value of a literal or of arithmetic over literals;
// nothing when the expression is only known at run time.
using LiteralFolder = std::function<std::optional<ql::PrimV>(const ql::Expression&)>;

// A PropertyConst holding the call's value (or the null value); nothing when
// `expr` is no temporal call, reads a clock, truncates, or has an argument
// known only at run time. Throws the invalid-query error of a wrong argument
// count and every error the evaluation of the constant arguments raises.
// Calls nested as arguments are folded too, at most kMaxIrDepth deep.
std::optional<IRExpr> fold_temporal_call(const ql::Expression& expr,
                                         const LiteralFolder& fold_literal);

// Throws the failure of the first temporal call in `expr` (pre-order) whose
// constant arguments do not evaluate; returns when every such call folds.
// Lowerings that answer their own failures with a generic message (an
// unknown function, an unsupported projection) call it first, so that the
// query's real fault is what the user reads.
void throw_constant_temporal_fault(const ql::Expression& expr, const LiteralFolder& fold_literal);

}  // namespace zarn::engine::ir
