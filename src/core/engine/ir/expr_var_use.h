#pragma once
// Which variables a symbolic IR expression reads.

#include <string>
#include <vector>

#include "core/engine/ir/ir_expr.h"

namespace zarn::engine::ir {

// Whether every Var and every RowField alias names one of `allowed`.
// Constants, RuntimeNan and Rand read nothing; graph selectors, runtime
// references and pattern counts always read a variable. A list comprehension
// adds its own element name for its condition and transform. Trees deeper
// than kMaxIrDepth are refused with an invalid-query error.
bool expr_uses_only_vars(const IRExpr& expr, const std::vector<std::string>& allowed);

// Whether the expression reads no variable at all.
inline bool expr_is_var_free(const IRExpr& expr) { return expr_uses_only_vars(expr, {}); }

}  // namespace zarn::engine::ir
