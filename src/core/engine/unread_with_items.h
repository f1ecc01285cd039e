#pragma once
// When the items of a WITH are evaluated, one rule for every route: an item
// no later clause reads (nor the WITH's own WHERE, ORDER BY, SKIP or LIMIT)
// is not evaluated, in a WITH that neither groups (aggregates) nor keeps
// DISTINCT rows, where its values change no row. The read fast path's SQL
// leaves such columns uncomputed; the staged and native routes see the item
// as null, so a value that would fail fails on no route.

#include <vector>

#include "ql/ast/syntax_tree.h"

namespace zarn::engine {

// Replaces the expression of every such item by null under its own name;
// an item no one reads reads nothing itself, so `WITH a.x AS v WITH v
// RETURN 1` evaluates neither. Items that cannot fail (a variable, a
// literal, a parameter) stay as written, and so do the items of a WITH *
// and every item a later RETURN * may pass on. Cannot fail.
std::vector<ql::Clause> skip_unread_with_items(std::vector<ql::Clause> clauses);

}  // namespace zarn::engine
