#pragma once
// Resolving SET right-hand sides and SET targets against a block's node,
// relationship and value scopes. A stored value cannot hold a runtime
// reference, the runtime NaN or a path selector, so those are refused.

#include <utility>

#include "core/engine/ir/scope.h"

namespace zarn::engine::ir {

// Assumes check_expr_vars passed (with no path in scope). Value variables
// come from the value scope; a property of a value variable reads its row
// field; graph selectors read the node or relationship scope (keys,
// properties and property reads take the scope that holds the name, node
// first unless written as a relationship). Throws ResolverFault "Runtime
// refs cannot be used as SET expression RHS" for runtime references and
// RuntimeNan, and "Path graph expressions are not supported in SET
// expressions" for nodes(), relationships() and length() of a path.
ResolvedIRExpr resolve_set_expr(const IRExpr& expr, const NameSlots& nodes, const NameSlots& edges,
                                const NameSlots& values);

// The check (first unknown variable as InvalidQuery), then the resolution
// with its refusals reported as InvalidQuery.
ResolvedIRExpr check_and_resolve_set_expr(const IRExpr& expr, const NameSlots& nodes,
                                          const NameSlots& edges, const NameSlots& values);

struct SetTarget {
  Slot slot = 0;
  bool is_node = true;
};
// A node of the block, else a relationship; else InvalidQuery "Unknown
// variable '<name>' in SET".
SetTarget resolve_set_target(const std::string& name, const NameSlots& nodes, const NameSlots& edges);

// InvalidQuery "'<name>' is not a node variable" when `nodes` lacks it.
Slot require_node_var(const std::string& name, const NameSlots& nodes);
// InvalidQuery "'<name>' is not a relationship variable" when `edges` lacks it.
Slot require_edge_var(const std::string& name, const NameSlots& edges);

}  // namespace zarn::engine::ir
