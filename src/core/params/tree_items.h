#pragma once
// The parts of a syntax tree that hold expressions, listed in source order
// one level at a time (the child walk of ql/ast/expression_children.h):
// walks over arbitrarily deep trees keep their own stack of these items
// instead of recursing.

#include <variant>
#include <vector>

#include "ql/ast/syntax_tree.h"

namespace zarn::params {

// An expression, or the property map of a pattern element or map literal.
using TreeItem = std::variant<ql::Expression*, std::vector<ql::MapEntry>*>;
using TreeItems = std::vector<TreeItem>;

// Every expression and property map the clause holds directly (patterns,
// WHERE, projections, ORDER BY, SKIP, LIMIT, SET items, ...).
void add_clause_items(TreeItems& out, ql::Clause& clause);
// The operands of one expression (for a map literal, its entry list; for an
// EXISTS with a query, the items of its clauses). Leaves add nothing.
void add_operand_items(TreeItems& out, ql::Expression& expression);

}  // namespace zarn::params
