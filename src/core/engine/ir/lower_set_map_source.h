#pragma once
// The right-hand side of a whole-entity SET in MERGE actions (SET v = ...,
// SET v += ...): a graph variable (its properties), properties(...), a map
// literal, or a property of a row value.

#include "core/engine/ir/ir_expr.h"
#include "core/engine/ir/lower_write_expr.h"
#include "ql/ast/syntax_tree.h"

namespace zarn::engine::ir {

// Failures are invalid-query errors: "SET <var> map assignment expects a graph
// variable or map expression, got '{}'" for a name the scope does not know as a
// graph variable, "SET <var> map assignment currently requires a map literal,
// properties(<var>), or a graph variable; got {}" for any other form, and those
// of lower_write_expr.
IRExpr lower_set_map_source(const ql::Expression& expression, const WriteScope& scope);

}  // namespace zarn::engine::ir
