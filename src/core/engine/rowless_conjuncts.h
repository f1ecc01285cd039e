#pragma once
// When a WHERE conjunct that reads no variable is evaluated, one rule for
// every route: only on rows the WHERE's other conjuncts keep. SQLite tests
// a term of a WHERE that reads no column once, before the first row, so
// `MATCH (n) WHERE n.k > 0 AND [1, 'a'][1].name = 1` would fail even where
// no row reaches the condition, on one route and not on another.

#include <vector>

#include "ql/ast/syntax_tree.h"

namespace zarn::engine {

// Rewrites the WHERE of every MATCH, OPTIONAL MATCH and WITH whose
// conjuncts mix ones that read the row with ones that read no variable:
// the latter are evaluated under CASE WHEN <the former> THEN ... END. Which
// rows a WHERE keeps does not change. Conjuncts that test a pattern, and
// literals, parameters and operands validation refuses, neither guard nor are
// guarded. Cannot fail.
std::vector<ql::Clause> guard_rowless_conjuncts(std::vector<ql::Clause> clauses);

// Whether evaluating the condition may raise on some row: anything but
// tests of variables, their properties, literals and parameters.
bool condition_may_fail(const ql::Expression& condition);

}  // namespace zarn::engine
