#pragma once
// SQL of IR scalar expressions over the rows of a row set already built (the
// outer SELECT over a read SELECT, SKIP and LIMIT): a variable is the output
// column of that name, a row field that field of the column named by its
// alias (max(n.d).year reads the year of the aggregate's column), and graph
// selectors are not evaluated (NULL). Runtime references, pattern counts and
// list comprehensions are refused.

#include <string>

#include "core/engine/ir/ir_expr.h"

namespace zarn::sql {

std::string outer_scalar_expr_sql(const engine::ir::IRExpr& expr);

}  // namespace zarn::sql
