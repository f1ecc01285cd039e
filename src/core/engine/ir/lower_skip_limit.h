#pragma once
// The count of a SKIP or LIMIT: any expression that reads no variable.

#include <string_view>

#include "core/engine/ir/ir_expr.h"
#include "core/engine/ir/var_classification.h"
#include "ql/ast/syntax_tree.h"

namespace zarn::engine::ir {

// Lowered by lower_expr; an expression reading a variable fails with "SKIP/LIMIT
// expression must not depend on variables".
IRExpr lower_skip_limit(const ql::Expression& expression, const VarScopes& scopes);

// The same for the read-only path, which lowers with the write lowering and no
// graph variables (its lowering errors speak of SET).
IRExpr lower_skip_limit_readonly(const ql::Expression& expression);

// A count written as a literal must be a non-negative integer: InvalidQuery
// "{word} must be a non-negative integer" otherwise. Counts
// computed from parameters or functions are taken as they come.
void check_literal_count(const IRExpr& count, std::string_view word);

}  // namespace zarn::engine::ir
