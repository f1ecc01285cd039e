#pragma once
// MATCH ... WITH ... RETURN read as MATCH ... RETURN: the RETURN items and
// ORDER BY expressions with every WITH variable replaced by its expression.
// Only plain WITH clauses (no DISTINCT, WHERE, ORDER BY, SKIP or LIMIT) of
// variables and aliased expressions qualify.

#include <optional>
#include <vector>

#include "ql/ast/syntax_tree.h"

namespace zarn::runtime::native_varlen {

struct RewrittenReturn {
  std::vector<ql::Expression> items;
  std::vector<ql::SortItem> order_by;
};

std::optional<RewrittenReturn> rewrite_return_through_with(const ql::WithClause& with, const ql::ReturnClause& ret);

}  // namespace zarn::runtime::native_varlen
