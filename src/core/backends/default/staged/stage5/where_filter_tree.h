#pragma once
// The WHERE after a WITH (or the one a RETURN takes over from it) when it
// holds pattern predicates: lowering hands it over as a filter tree, not as
// one boolean expression. The tree becomes one SQL condition over the row
// the projection reads (binds row or grouped row, alias b): SQL truth, 1, 0
// or NULL, with AND, OR and NOT as SQL's own three-valued operators.
//
// Predicates compare with Cypher's rules (the zarn_cypher_* comparisons,
// IN over any list value); their operands are the projection's scalar SQL,
// so projected aliases read their override SQL. A pattern test is one
// correlated EXISTS over the ids of the graph variables it names.

#include <map>
#include <string>
#include <vector>

#include "core/backends/default/staged/stage5/projection_scalar_sql.h"

namespace zarn::staged {

// `overrides` maps a projected alias to the SQL of its value. Throws
// EngineError InvalidQuery "unsupported Stage5 shape: ..." for an EXISTS
// subquery whose body is not one MATCH pattern (with its WHERE) and a
// RETURN, and for a pattern naming a variable that is no node or
// relationship of the block; the errors of the scalar SQL unchanged.
std::string projected_filter_tree_sql(const ProjectionScope& scope, const engine::ir::WhereIR& filter,
                                      const std::map<std::string, std::string>& overrides);

// The values the condition reads, as expressions: its predicate operands
// and, per pattern test, the ids of the graph variables it correlates with
// (a grouped row must carry their columns).
std::vector<engine::ir::IRExpr> filter_tree_read_exprs(const engine::ir::HybridPlan& plan,
                                                       const engine::ir::WhereIR& filter);

}  // namespace zarn::staged
