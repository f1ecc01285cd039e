#pragma once
// The projection that ends a block, WITH or RETURN, as the block's
// Projection record: output columns in the order written (ORDER BY keys that
// are no column, and aggregates nested in larger expressions, ride along as
// hidden "__ob_{n}" and "__agg_{n}" columns after them), ORDER BY keys naming
// columns, the WHERE of a WITH, SKIP and LIMIT, and whether rows are grouped.
//
// Failures are EngineError InvalidQuery ("undefined variable '{}'", or the
// item lowering's message); no item is ever left out silently.

#include <string>
#include <vector>

#include "core/engine/ir/lower_return_items.h"
#include "core/engine/segment_visitors.h"

namespace zarn::engine::ir {

// The parts of a WITH or RETURN clause the lowering reads; borrowed.
struct ProjectionClause {
  bool is_with = false;
  const std::vector<ql::Expression>& items;
  bool distinct = false;
  const ql::Expression* where = nullptr;  // a WITH's WHERE
  const std::vector<ql::SortItem>& order_by;
  const ql::Expression* skip = nullptr;
  const ql::Expression* limit = nullptr;
  // Off where the caller reports unbound names itself (a RETURN without
  // MATCH refuses graph values with its own message).
  bool check_names = true;
  // When set, * stands for the visible names among these alone.
  const engine::NameSet* star_names = nullptr;
};

ProjectionClause projection_clause(const ql::WithClause& with);
ProjectionClause projection_clause(const ql::ReturnClause& ret);

// `value_vars` are the block's row variables in column order; RETURN *
// lists the visible graph variables by name, then these.
Projection lower_aggregates(const ProjectionClause& clause, const ProjectionScope& scope,
                            const std::vector<std::string>& value_vars);

inline Projection lower_with_projection(const ql::WithClause& with, const ProjectionScope& scope,
                                        const std::vector<std::string>& value_vars) {
  return lower_aggregates(projection_clause(with), scope, value_vars);
}
inline Projection lower_return_projection(const ql::ReturnClause& ret, const ProjectionScope& scope,
                                          const std::vector<std::string>& value_vars) {
  return lower_aggregates(projection_clause(ret), scope, value_vars);
}

// A RETURN with no MATCH before it: no graph or row variable is in scope;
// an unbound name stays a Var for the caller to refuse.
Projection lower_return_only_projection(const FunctionRegistry& registry, const ql::ReturnClause& ret);

}  // namespace zarn::engine::ir
