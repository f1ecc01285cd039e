#pragma once
// SQL of the expression operand of a local filter predicate of one pattern
// element: constants, binds-table fields (b."<alias>__<field>") and the
// functions and arithmetic over them. Variables, graph values, runtime
// references, pattern counts, list comprehensions, comparisons and boolean
// connectives belong to the predicate itself and are refused here.

#include <string>

#include "core/engine/ir/ir_expr.h"

namespace zarn::sql {

std::string expr_sql_local_scalar(const engine::ir::ResolvedIRExpr& expr);

}  // namespace zarn::sql
