#pragma once
// Lowering of analysed syntax-tree expressions into symbolic IR, for
// projections and filters: the general policy of the expression walk
// (expr_walk.h). It knows one thing about the query around the
// expression: which names are node and which are relationship variables. A
// name it does not know becomes Var; clause lowering checks variables later.
// It does not consult the function registry and folds no arithmetic; a
// temporal call whose arguments are constants folds to its value, any other
// temporal call becomes a TemporalConstructor (lower_temporal.h).
//
// Failures are EngineError InvalidQuery; the first one ends the lowering and
// nothing partial is returned. Trees nested deeper than kMaxIrDepth are
// refused.

#include <optional>
#include <string>
#include <vector>

#include "base/engine_error.h"
#include "core/engine/ir/ir_expr.h"
#include "core/engine/ir/var_classification.h"
#include "ql/ast/syntax_tree.h"

namespace zarn::engine::ir {

IRExpr lower_expr(const ql::Expression& expression, const VarScopes& scopes);

// The message of every form lowering does not support.
std::string unsupported_expression_message(const ql::Expression& expression);

// base.key on a lowered base: a Var or a placeholder RowField (field empty,
// "__self" or "__value") becomes the row field of the key (row_fields.h);
// any other base a DynamicPropertyAccess. Never fails.
IRExpr make_property_access(IRExpr base, std::string key);
// The id of a graph variable: Graph(EdgeId) or Graph(NodeId).
IRExpr make_graph_id_expr(const std::string& name, bool is_edge);
// A copy in which every Var(name) reads the element of a list comprehension,
// RowField { alias: name, field: "__value" }; a nested comprehension over
// the same name keeps its own condition and transform.
IRExpr rewrite_var_as_row_value(const IRExpr& expr, const std::string& name);

// tail(x): x[1..].
IRExpr make_tail_slice(IRExpr x);
// coalesce(a1, ..., an) as IfNull(a1, IfNull(a2, ... an)); one argument is
// returned as it is; none is refused.
IRExpr lower_coalesce(std::vector<IRExpr> args);

}  // namespace zarn::engine::ir
