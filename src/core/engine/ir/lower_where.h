#pragma once
// WHERE conditions as IR filters (symbolic form). The split keeps apart the
// filters that read exactly one graph variable, so that MATCH lowering can
// test them where that variable is bound; everything else is residual.
//
// Failures are EngineError InvalidQuery with the message callers embed in
// their own ("XOR in WHERE not supported yet", "WHERE leaf must be a
// comparison", ...).

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "core/engine/ir/ir_expr.h"
#include "core/engine/ir/lower_where_expr.h"
#include "core/engine/ir/var_classification.h"
#include "ql/ast/syntax_tree.h"

namespace zarn::engine::ir {

struct WhereSplit {
  std::optional<WhereIR> residual;
  std::map<std::string, WhereIR> per_var;  // each reads only its variable
};

// `classify` answers Node or Edge for graph variables, nothing otherwise.
WhereSplit split_where_filters(const ql::Expression& where, const VarClassifier& classify);

// One filter: the per-variable filters (by variable name), then the residual,
// ANDed. Throws "WHERE expression produced no filter" when nothing results.
WhereIR lower_where(const ql::Expression& where, const VarClassifier& classify);

// A condition that is not AND, OR, XOR, NOT or a pattern test. Pattern
// predicates and EXISTS are residual filters (pattern_predicate.h). A value
// used as a condition (n.flag, head(n.flags), row.f) holds when it is true,
// and under NOT when it is false: null and values of other types drop the
// row either way. A node or relationship variable is refused.
std::pair<VarSet, WhereIR> lower_where_leaf(const ql::Expression& leaf,
                                            const VarClassifier& classify);

// v.key with v a bare variable and key a name or string literal.
std::optional<std::pair<std::string, std::string>> match_property_access(
    const ql::Expression& expression);

// The operator of the comparison with its operands swapped: a < b is b > a.
PropOp mirrored_op(PropOp op);

// True when the filter may be tested where its one variable is bound.
bool is_var_local_filter(const WhereIR& filter);

// The AND of every filter of the map in name order; nothing when empty.
std::optional<WhereIR> and_all_filters(std::map<std::string, WhereIR> per_var);

}  // namespace zarn::engine::ir
