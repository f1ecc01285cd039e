#pragma once
// Walks over projected expressions that decide how a value is carried: the
// declared SQL type a projected column gets, whether a value may be a
// runtime reference that must be turned into the full entity before it is
// returned or compared, and whether the WHERE after a WITH reads nothing but
// the projected columns.

#include <set>
#include <string>

#include "core/backends/default/staged/binds_schema.h"
#include "core/engine/ir/ir_expr.h"
#include "core/engine/ir/ir_filter.h"

namespace zarn::staged {

// INTEGER for toInteger(), integer literals and abs() of an INTEGER value;
// REAL for round(), toFloat(), ceil(), sqrt(), cosine similarity, float
// literals and abs() of a REAL value; a variable keeps the declared type of
// the binds column of its name; BLOB for everything else. abs() of a NUMERIC
// value stays NUMERIC.
BindsColumnType scalar_decl_type(const engine::ir::IRExpr& expr, const BindsSchema& schema);

// Whether the value may be a node or relationship reference: variables,
// row fields, references, list access, dynamic property access, head() and
// last(), and arithmetic, coalesce() or CASE results over one of them.
bool may_hold_runtime_ref(const engine::ir::IRExpr& expr);

// Whether the expression (filter tree) reads only the projected `aliases`
// and constants: a variable must be one of them; row fields, graph values,
// runtime references, list comprehensions, pattern counts, property and
// label operands and existential tests fail.
bool expr_uses_only_aliases(const engine::ir::IRExpr& expr, const std::set<std::string>& aliases);
bool where_uses_only_aliases(const engine::ir::WhereIR& tree, const std::set<std::string>& aliases);

}  // namespace zarn::staged
