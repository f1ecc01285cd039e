#pragma once
// The count of a SKIP or LIMIT: any expression that reads no variable.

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

}  // namespace zarn::engine::ir
