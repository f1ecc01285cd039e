#pragma once
// Syntax-tree walks for folding a WITH into the RETURN after it in the same
// block: replacing the WITH's aliases by the expressions they name, and the
// questions that decide whether the fold is sound.
//
// They walk operators, lists, maps, aliases, call arguments and the general
// operators (for a slice its list and bounds, for a label test its target;
// for a property access the substitution takes the base only, the questions
// base and key). CASE, comprehensions, label removal, literals, parameters,
// pattern predicates and subqueries are not entered. Walks keep their depth
// on the heap and never fail.

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ql/ast/syntax_tree.h"

namespace zarn::engine::ir {

using AliasExpressions = std::unordered_map<std::string, ql::Expression>;

// Every variable named by a key of `aliases` becomes a copy of its
// expression (an AS keeps its alias; a replacement is not substituted
// again).
ql::Expression substitute_aliases(const ql::Expression& expression, const AliasExpressions& aliases);

// An ORDER BY key: a bare alias stays (the sort reads the output column);
// anything else goes through substitute_aliases.
ql::Expression substitute_sort_expr(const ql::Expression& expression, const AliasExpressions& aliases);

// Whether the variable `name` occurs (a property key written as a name
// counts).
bool expr_mentions_var(const ql::Expression& expression, std::string_view name);

// Whether count, sum, avg, min, max or collect is called (any letter case).
bool expr_has_aggregate_call(const ql::Expression& expression);

// Whether a variable of `names` occurs below the top: with `top` set, the
// expression itself being such a variable (also under AS) does not count.
bool expr_uses_vars_nested(const ql::Expression& expression,
                           const std::unordered_set<std::string>& names, bool top);

// Same length and, pair by pair, the same direction and the same debug text
// once substitute_sort_expr has run on both keys.
bool sort_lists_equal_substituted(const std::vector<ql::SortItem>& a,
                                  const std::vector<ql::SortItem>& b,
                                  const AliasExpressions& aliases);

}  // namespace zarn::engine::ir
