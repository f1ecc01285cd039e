#pragma once
// Renaming the variables of symbolic IR, and reading grouping values back
// through the output columns that hold them. Each returns a new tree and
// leaves its input untouched; trees deeper than kMaxIrDepth are refused with
// EngineError InvalidQuery.

#include <string>
#include <unordered_map>

#include "core/engine/ir/ir_expr.h"

namespace zarn::engine::ir {

using NameRenames = std::unordered_map<std::string, std::string>;

// Every variable named by a key of `renames` (Var, a row field's alias, a
// graph selector's variable, runtime references) takes the mapped name. A
// pattern count's pattern is copied as it is.
IRExpr rename_vars_in_expr(const IRExpr& expr, const NameRenames& renames);

// The variable of Prop and Label, the alias of RowField, the variables of an
// expression operand; constants and binds-table columns are copied.
PredAccess rename_vars_in_pred_access(const PredAccess& access, const NameRenames& renames);

// Both operands of every predicate, the correlated variables of pattern
// tests (and their own WHERE) and of subqueries (whose bodies are copied).
WhereIR rename_vars_in_filter(const WhereIR& filter, const NameRenames& renames);

// The correlation's alias and variable, each when `renames` has it.
IRPatternCorrelation rename_correlation(const IRPatternCorrelation& correlation,
                                        const NameRenames& renames);

// From the top: a sub-expression whose ir_column_name is a key of `columns`
// becomes Var of the mapped column; any other keeps its variant with its
// children rewritten. n.age + 1 with {"n.age": "age"} gives Var(age) + 1.
IRExpr rewrite_by_column_names(const IRExpr& expr,
                               const std::unordered_map<std::string, std::string>& columns);

}  // namespace zarn::engine::ir
