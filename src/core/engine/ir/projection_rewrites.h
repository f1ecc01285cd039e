#pragma once
// Rewrites of RETURN and WITH items on the syntax tree, before they are
// lowered: ORDER BY keys written through aliases, aggregates nested inside
// larger expressions pulled out into hidden columns, and the check that
// every name an item reads is defined. Walks are bounded by kMaxIrDepth.

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/engine/ir/var_classification.h"
#include "ql/ast/syntax_tree.h"

namespace zarn::engine::ir {

// True unless the name begins "__".
bool is_visible_name(std::string_view name) noexcept;

// A copy of `expr` in which every variable named by a key of `aliases` is
// replaced by the aliased expression. Comprehensions are copied as they
// are, and of a property access only the base is rewritten.
ql::Expression replace_alias_vars(const ql::Expression& expr,
                                  const std::unordered_map<std::string, ql::Expression>& aliases);

// What hoisting left of an item and the calls it took out.
struct HoistedItem {
  ql::Expression item;
  // AliasE("__agg_{n}", call) for every aggregate call taken out, in order.
  std::vector<ql::Expression> hidden;
};

// Replaces every aggregate call below the top of `item` (an AliasE passes
// its top position on) by a variable "__agg_{n}", n counting on from
// `counter` across the items of one projection. A call is an aggregate when
// `is_aggregate` says so for its name.
HoistedItem hoist_nested_aggregates(const ql::Expression& item, std::size_t& counter,
                                    const std::function<bool(const std::string&)>& is_aggregate);

// Throws InvalidQuery "undefined variable '{}'" for the first variable the
// expression reads that is neither "*", in `graph_vars`, in `names`, nor
// the iterator of an enclosing list comprehension (or a variable of an
// enclosing pattern comprehension's pattern).
void check_defined_vars(const ql::Expression& expr, const NameSet& graph_vars, const NameSet& names);

// Whether the expression holds a pattern comprehension, a pattern predicate
// or an EXISTS subquery.
bool expr_has_pattern(const ql::Expression& expr);

}  // namespace zarn::engine::ir
