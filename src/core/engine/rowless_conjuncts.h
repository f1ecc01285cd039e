#pragma once
// When a WHERE conjunct that reads no variable is evaluated, one rule for
// every route: only on rows the WHERE's other conjuncts keep. SQLite tests
// a term of a WHERE that reads no column once, before the first row, so
// `MATCH (n) WHERE n.k > 0 AND [1, 'a'][1].name = 1` would fail even where
// no row reaches the condition, on one route and not on another.

#include <functional>
#include <optional>
#include <string>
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

// The WHEREs of MATCH clauses read in turn, whose patterns together are
// `patterns`, joined into one: a conjunct of a later WHERE that may fail is
// evaluated only where the row-reading conjuncts of every earlier WHERE on
// the parts of the match it reads hold, one WHERE after the other, as a row
// a WHERE drops never reaches the next. Conjuncts that cannot fail stay as
// written. Nothing for no conditions.
std::optional<ql::Expression> join_clause_conditions(const std::vector<ql::PathPattern>& patterns,
                                                    const std::vector<ql::Expression>& conditions);

// Whether evaluating the condition may raise on some row: anything but
// tests of variables, their properties, literals and parameters.
bool condition_may_fail(const ql::Expression& condition);

// Whether evaluating a projected item (aliased or not) may raise: what a
// condition may raise, and a property read of a name that may hold
// something other than a node, a relationship or a map (`holds_entity`
// accepts the names sure to hold a node or a relationship).
bool item_may_fail(const ql::Expression& item, const std::function<bool(const std::string&)>& holds_entity);

}  // namespace zarn::engine
