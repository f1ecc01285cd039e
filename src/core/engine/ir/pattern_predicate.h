#pragma once
// Existence tests of a graph pattern relative to the enclosing query: a
// pattern used as a condition (WHERE (a)-[:KNOWS]->(b)), EXISTS { pattern
// WHERE ... }, EXISTS { full query } and the pattern of a pattern
// comprehension. A pattern becomes a list of node and relationship elements;
// an element that names a graph variable of the enclosing query carries a
// correlation, which joins the test to the outer row. A full-query body
// stays syntax tree, with the outer variables it refers to.
//
// Failures are EngineError InvalidQuery with the messages callers pass on
// ("pattern predicate must not be empty", "existential subquery alias '{}'
// is a {}, expected {}", ...). Checks run in a fixed order: path variables,
// then alias conflicts (in order of first appearance), then properties,
// then the inner WHERE.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/ir/ir_expr.h"
#include "core/engine/ir/lower_where_expr.h"
#include "core/engine/ir/var_classification.h"
#include "ql/ast/syntax_tree.h"

namespace zarn::engine::ir {

// A lowered test and the outer graph variables it is correlated with.
struct LoweredPatternTest {
  VarSet vars;
  WhereIR filter;
};

// A bare pattern as a condition: ExistsPattern without where_. `outer`
// classifies the enclosing query's names.
LoweredPatternTest lower_pattern_predicate_sym(const std::vector<ql::PatternAtom>& pattern,
                                               const VarClassifier& outer);

// EXISTS with a pattern body: ExistsPattern whose where_ is the body's WHERE,
// lowered with the pattern's own variables known before the outer ones.
LoweredPatternTest lower_exists_subquery(const ql::ExistentialPatternWhere& body,
                                         const VarClassifier& outer);

// EXISTS with a full-query body: ExistsSubquery holding a copy of the body
// and one correlation per outer graph variable it refers to, in order of
// first appearance.
// Never fails.
WhereIR lower_exists_query(const ql::RegularQuery& body, const VarClassifier& outer);

// The pattern and WHERE of [pattern WHERE ... | projection]; the projection
// is left to the caller.
IRExistsPattern lower_pattern_comprehension(const ql::PatternComprehension& comprehension,
                                            const VarClassifier& outer);

// size() of a pattern comprehension is the number of the pattern's matches,
// whatever each match projects to: PatternCount. None for any other argument.
std::optional<IRExpr> pattern_comprehension_size(const ql::Expression& argument, const VarClassifier& outer);

// The outer graph variables the clauses refer to (bare references, pattern
// elements, nested patterns and subqueries), with their outer kind, each
// once in order of first appearance (per clause: its patterns, then its
// expressions).
using SubqueryCorrelations = std::vector<std::pair<std::string, VarKind>>;
SubqueryCorrelations collect_subquery_correlations(const std::vector<ql::Clause>& clauses,
                                                             const VarClassifier& outer);

}  // namespace zarn::engine::ir
