#pragma once
// Scalar expressions inside a WHERE condition that are not predicates WHERE
// lowering takes apart itself: function calls, arithmetic, concatenation,
// list and map literals, comprehensions, indexing and slicing, and boolean
// or comparison operators nested in them. The WHERE context of the
// expression walk (expr_walk.h): it knows a smaller set of functions than
// the projections and reports which graph variables an expression reads,
// so that a predicate can be tested where its one variable is bound.
//
// An expression outside these rules gives nothing, never a message: the
// caller names the construct in its own ("WHERE leaf must be a comparison",
// ...). Errors that are the query's whatever the context (a constant that
// overflows, a tree nested too deeply) are thrown as EngineError.

#include <optional>
#include <set>
#include <string>

#include "core/engine/ir/ir_expr.h"
#include "core/engine/ir/var_classification.h"
#include "ql/ast/syntax_tree.h"

namespace zarn::engine::ir {

// The graph variables (nodes, relationships, paths) a filter or expression
// reads, sorted. Row values never enter it.
using VarSet = std::set<std::string>;

struct WhereScalar {
  IRExpr expr;
  VarSet vars;
};

// `classify` answers Node or Edge for graph variables, nothing otherwise.
std::optional<WhereScalar> lower_where_expr(const ql::Expression& expression,
                                            const VarClassifier& classify);

// A bare variable by its id: a row value is Var (no graph variable read), a
// node its NodeId, a relationship its EdgeId. Inside an expression a node or
// relationship variable is its value instead (its runtime reference);
// comparisons of two entities of one kind compare ids (lower_where.h).
WhereScalar lower_bare_var(const std::string& name, const VarClassifier& classify);

}  // namespace zarn::engine::ir
