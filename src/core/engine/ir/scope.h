#pragma once
// Variable scopes of a block and the resolution of symbolic IR against them.
//
// Lowering builds IR that names variables; the stages read IR that holds
// slots. Resolution runs in two steps: a check that reports the first name
// no scope knows (InvalidQuery, the message users see), then the rebuild,
// which treats a still-missing name as a ResolverFault. The guarded entries
// (check_and_resolve_expr, resolve_global_filter, run_resolver_guarded)
// turn a fault into InvalidQuery carrying its text.

#include <optional>
#include <string>
#include <utility>

#include "base/engine_error.h"
#include "core/engine/ir/ir_form_convert.h"
#include "core/engine/ir/var_classification.h"

namespace zarn::engine::ir {

// The four scopes of a block, each name to number; owned by the caller.
struct BlockScopes {
  const NameSlots& nodes;   // node slot
  const NameSlots& edges;   // relationship slot
  const NameSlots& paths;   // index in the block's paths
  const NameSlots& values;  // value column
};

// Runs `resolve`, reporting a ResolverFault as InvalidQuery with its text.
template <class F>
auto run_resolver_guarded(F&& resolve) -> decltype(resolve()) {
  try {
    return resolve();
  } catch (const ResolverFault& fault) {
    const std::string text = fault.what();
    throw invalid_query(text.empty() ? "expression resolver panicked" : text);
  }
}

// Edge looks in the relationship scope first, Node in the node scope first.
// Gives the kind of the scope that held the name, and the slot.
std::optional<std::pair<VarKind, Slot>> lookup_in_kind_order(VarKind kind, const std::string& name,
                                                             const NameSlots& nodes,
                                                             const NameSlots& edges);

// Throws InvalidQuery naming the first variable (depth first, children in
// field order) that the scopes do not know. A list comprehension's iterator
// is a value variable inside its condition and transform.
void check_expr_vars(const IRExpr& expr, const BlockScopes& scopes);

// Assumes check_expr_vars passed; throws ResolverFault otherwise.
ResolvedIRExpr resolve_expr_scoped(const IRExpr& expr, const BlockScopes& scopes);

// The check, then the guarded resolution.
ResolvedIRExpr check_and_resolve_expr(const IRExpr& expr, const BlockScopes& scopes);

// Filters against the four scopes: operands by kind, correlations by kind.
// Throws ResolverFault for a name no scope holds.
ResolvedWhereIR resolve_where_scoped(const WhereIR& filter, const BlockScopes& scopes);

// Throws InvalidQuery naming the first unknown variable of a filter.
void check_filter_vars(const WhereIR& filter, const BlockScopes& scopes);

// check_filter_vars, then the guarded resolve_where_scoped.
ResolvedWhereIR resolve_global_filter(const WhereIR& filter, const BlockScopes& scopes);

// A filter of one MATCH variable against `map` (the MATCH's named nodes and
// relationships). A property of a name outside the map reads the row field
// of that name; a bare variable in an expression operand is a value column
// of `values`. Anything else the map lacks throws ResolverFault: an operand
// is never silently read from slot 0.
ResolvedWhereIR resolve_filter_strict(const WhereIR& filter, const NameSlots& map,
                                      const NameSlots& values);

}  // namespace zarn::engine::ir
