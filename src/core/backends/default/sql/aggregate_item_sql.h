#pragma once
// Aggregate items of a read query's projection: the SQL aggregate call over
// its argument (the caller adds the column alias and the GROUP BY). collect()
// of a node or relationship gathers their kind-marked JSON objects, so that
// the list's elements stay entities; every other aggregate works on ids. A
// NULL id (an unmatched optional element) stays NULL.

#include <string>
#include <string_view>

#include "core/backends/default/sql/read_scalar_sql.h"
#include "core/engine/ir/ir_projection.h"

namespace zarn::sql {

// The SQL aggregate function of an aggregate kind: COUNT, SUM, AVG, and the
// zarn_cypher_* functions for the others.
std::string_view aggregate_function_sql(engine::ir::AggKind kind);

// The call of a one-argument aggregate over its argument SQL:
// "<function>([DISTINCT ]<arg>)". sum() and avg() add up numbers only (any
// other value fails with a TypeError, on every route), and sum() over no
// number is 0.
std::string aggregate_call_sql(engine::ir::AggKind kind, bool distinct, std::string_view arg);

// "COUNT(*)", "<function>([DISTINCT ]<arg>)", or "<function>(<arg>, <percentile>)".
std::string projection_item_sql(const engine::ir::AggItem& item, const ReadScalarContext& context);

// The argument expression of an aggregate of that kind. Substitutions of the
// context are not used.
std::string agg_arg_expr_sql(const engine::ir::IRExpr& expr, engine::ir::AggKind kind,
                             const ReadScalarContext& context);

}  // namespace zarn::sql
