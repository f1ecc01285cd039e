/*
 * Resolves the names in SET clauses: the expressions assigned, and the variables assigned to.
 * Expressions go through the shared FormConverter with a policy stricter than the one for other
 * expressions, since it refuses runtime references and path selectors. The guarded entry checks
 * names first and then resolves, so callers see InvalidQuery; the unguarded one throws
 * ResolverFault. Target lookups report InvalidQuery directly and need no guard.
 */
#include "core/engine/ir/set_resolve.h"

#include "core/engine/ir/row_fields.h"
#include "core/engine/ir/scope_resolve_detail.h"

namespace zarn::engine::ir {

namespace {

constexpr std::string_view kRuntimeRefRefusal = "Runtime refs cannot be used as SET expression RHS";
constexpr std::string_view kPathRefusal = "Path graph expressions are not supported in SET expressions";

// `what` is the noun in the message: "scalar var" with x gives "Unknown scalar var 'x' in SET
// expression".
Slot set_scope_slot(const NameSlots& scope, const std::string& name, std::string_view what) {
  auto found = scope.find(name);
  if (found == scope.end()) {
    throw ResolverFault("Unknown " + std::string(what) + " '" + name + "' in SET expression");
  }
  return found->second;
}

// Differs from ScopedPolicy in having no path scope and in preferring a value column to a graph
// variable of the same name. It keeps references to the caller's three maps, which must outlive
// it.
class SetPolicy {
 public:
  SetPolicy(const NameSlots& nodes, const NameSlots& edges, const NameSlots& values)
      : nodes_(nodes), edges_(edges), values_(values) {}

  ResolvedIRExpr var_ref(IRExprKind kind, const std::string& name) {
    // The name check accepts a runtime reference to a known node or relationship, so the refusal
    // has to happen here.
    if (kind != IRExprKind::Var) throw ResolverFault(std::string(kRuntimeRefRefusal));
    return ResolvedIRExpr::Var{set_scope_slot(values_, name, "scalar var")};
  }

  ResolvedIRExpr runtime_nan() { throw ResolverFault(std::string(kRuntimeRefRefusal)); }

  ResolvedIRExpr graph(const GraphSelector& selector) {
    using G = GraphSelector;
    using R = ResolvedGraphSelector;
    return std::visit(
        [this](const auto& sel) -> ResolvedIRExpr {
          using S = std::decay_t<decltype(sel)>;
          using Out = detail::ResolvedAlternative<S, G::Variant, R::Variant>;
          // Out is the resolved counterpart of S, which lets one branch serve several selectors
          // with the same fields.
          if constexpr (std::is_same_v<S, G::NodeId> || std::is_same_v<S, G::Labels>) {
            return wrap(Out{set_scope_slot(nodes_, sel.var, "node var")});
          } else if constexpr (std::is_same_v<S, G::HasLabel>) {
            return wrap(Out{set_scope_slot(nodes_, sel.var, "node var"), sel.label});
          } else if constexpr (std::is_same_v<S, G::EdgeId> || std::is_same_v<S, G::StartNodeId> ||
                               std::is_same_v<S, G::EndNodeId> || std::is_same_v<S, G::EdgeType>) {
            return wrap(Out{set_scope_slot(edges_, sel.var, "edge var")});
          } else if constexpr (std::is_same_v<S, G::StartNodeProp> ||
                               std::is_same_v<S, G::EndNodeProp>) {
            return wrap(Out{set_scope_slot(edges_, sel.var, "edge var"), sel.key});
          } else if constexpr (std::is_same_v<S, G::Prop>) {
            // A value column hides a node or relationship of the same name, so this test must stay
            // ahead of graph_var.
            if (values_.contains(sel.var)) return row_field_expr<ResolvedVar>(sel.var, sel.key);
            const auto [kind, slot] = graph_var(sel.kind, sel.var);
            return wrap(R::Prop{kind, slot, sel.key});
          } else if constexpr (std::is_same_v<S, G::Keys> || std::is_same_v<S, G::Properties> ||
                               std::is_same_v<S, G::KeyValueStrings>) {
            const auto [kind, slot] = graph_var(sel.kind, sel.var);
            return wrap(Out{kind, slot});
          } else {  // PathNodes, PathRels, PathLength
            // Refused even when the variable is a known value and so passed the name check.
            throw ResolverFault(std::string(kPathRefusal));
          }
        },
        selector.node);
  }

  // nodes(v) or relationships(v) of a value that holds a path.
  ResolvedIRExpr path_of_var(IRExprKind kind, const std::string& name) {
    // Goes through var_ref, so a name that is not a value column throws the "scalar var" message.
    Box<ResolvedIRExpr> value(var_ref(IRExprKind::Var, name));
    if (kind == IRExprKind::PathNodes) return ResolvedIRExpr::PathNodes{std::move(value)};
    return ResolvedIRExpr::PathRels{std::move(value)};
  }

  ResolvedIRExistsPattern pattern(const IRExistsPattern& pattern) {
    return resolve_pattern_with_map(pattern, union_name_sets(nodes_, edges_));
  }

 private:
  static ResolvedIRExpr wrap(ResolvedGraphSelector selector) {
    return ResolvedIRExpr::Graph{std::move(selector)};
  }

  std::pair<VarKind, Slot> graph_var(VarKind kind, const std::string& name) {
    if (auto found = lookup_in_kind_order(kind, name, nodes_, edges_)) return *found;
    throw ResolverFault("Unknown var '" + name + "' in SET expression");
  }

  const NameSlots& nodes_;
  const NameSlots& edges_;
  const NameSlots& values_;
};

}  // namespace

ResolvedIRExpr resolve_set_expr(const IRExpr& expr, const NameSlots& nodes, const NameSlots& edges,
                                const NameSlots& values) {
  SetPolicy policy(nodes, edges, values);
  return FormConverter<SetPolicy>(policy).expr(expr);
}

ResolvedIRExpr check_and_resolve_set_expr(const IRExpr& expr, const NameSlots& nodes,
                                          const NameSlots& edges, const NameSlots& values) {
  // SET has no path scope, so a path variable that is not also a value is reported as unknown. The
  // empty map is a named local because BlockScopes holds only references.
  const NameSlots no_paths;
  check_expr_vars(expr, BlockScopes{nodes, edges, no_paths, values});
  return run_resolver_guarded([&] { return resolve_set_expr(expr, nodes, edges, values); });
}

// Nodes are tried first, and the flag says whether the slot is a node's. With n at node slot 0 and
// r at edge slot 2, n gives {0, true} and r gives {2, false}. The condition tests whether a slot
// was found, so slot 0 counts.
SetTarget resolve_set_target(const std::string& name, const NameSlots& nodes, const NameSlots& edges) {
  if (auto slot = slot_in(nodes, name)) return {*slot, true};
  if (auto slot = slot_in(edges, name)) return {*slot, false};
  throw invalid_query("Unknown variable '" + name + "' in SET");
}

// Looks only among the nodes, so a relationship's name and an unknown name get the same message.
Slot require_node_var(const std::string& name, const NameSlots& nodes) {
  if (auto slot = slot_in(nodes, name)) return *slot;
  throw invalid_query("'" + name + "' is not a node variable");
}

Slot require_edge_var(const std::string& name, const NameSlots& edges) {
  if (auto slot = slot_in(edges, name)) return *slot;
  throw invalid_query("'" + name + "' is not a relationship variable");
}

}  // namespace zarn::engine::ir
