// Rebuilding a checked symbolic expression with the block's slots.
#include "core/engine/ir/row_fields.h"
#include "core/engine/ir/scope.h"
#include "core/engine/ir/scope_resolve_detail.h"

namespace zarn::engine::ir {

namespace {

// Being noreturn, it can end a function or branch that must otherwise return a value. As in
// require_scope, `after` supplies the closing quote, but the error is a ResolverFault, which
// run_resolver_guarded turns into InvalidQuery.
[[noreturn]] void scoped_fault(std::string_view before, const std::string& name,
                               std::string_view after = "'") {
  throw ResolverFault(std::string(before) + "'" + name + std::string(after));
}

// Throws instead of giving a default slot, because 0 is a real slot and would silently read
// another variable.
Slot scoped_slot(const NameSlots& scope, const std::string& name, std::string_view before,
                 std::string_view after = "'") {
  auto found = scope.find(name);
  if (found == scope.end()) scoped_fault(before, name, after);
  return found->second;
}

// Supplies FormConverter with the parts of the rebuild that depend on names: the converter is
// handed this policy, and the policy turns each name into a slot of the block's scopes. It holds a
// reference to the scopes and changes nothing in them.
class ScopedPolicy {
 public:
  explicit ScopedPolicy(const BlockScopes& scopes) : scopes_(scopes) {}

  ResolvedIRExpr var_ref(IRExprKind kind, const std::string& name) {
    switch (kind) {
      case IRExprKind::Var:
        // A bare path variable the rows hold no value of is its path.
        if (!scopes_.values.contains(name) && scopes_.paths.contains(name)) {
          return ResolvedIRExpr::RuntimePathRef{scopes_.paths.at(name)};
        }
        return ResolvedIRExpr::Var{
            scoped_slot(scopes_.values, name, "Unknown variable ", "' in WHERE expression")};
      case IRExprKind::RuntimeNodeRef:
        return ResolvedIRExpr::RuntimeNodeRef{
            scoped_slot(scopes_.nodes, name, "Unknown node variable ")};
      case IRExprKind::RuntimeEdgeRef:
        return ResolvedIRExpr::RuntimeEdgeRef{
            scoped_slot(scopes_.edges, name, "Unknown relationship variable ")};
      // Stands for RuntimePathRef; a new kind passed in here would also be looked up as a path
      // unless it gets its own case.
      default:
        return ResolvedIRExpr::RuntimePathRef{
            scoped_slot(scopes_.paths, name, "Unknown path variable ")};
    }
  }

  ResolvedIRExpr graph(const GraphSelector& selector) {
    using G = GraphSelector;
    using R = ResolvedGraphSelector;
    return std::visit(
        [this](const auto& sel) -> ResolvedIRExpr {
          using S = std::decay_t<decltype(sel)>;
          // The two lookups are lambdas so that each runs only in a branch that calls it. Done up
          // front, the relationship lookup would throw for every node selector. The argument is
          // the end of the message, starting with the closing quote.
          const auto edge = [this, &sel](std::string_view after) {
            return scoped_slot(scopes_.edges, sel.var, "Unknown relationship variable ", after);
          };
          const auto node = [this, &sel](std::string_view after) {
            return scoped_slot(scopes_.nodes, sel.var, "Unknown node variable ", after);
          };
          if constexpr (std::is_same_v<S, G::NodeId>) {
            return wrap(R::NodeId{node("' in id()")});
          } else if constexpr (std::is_same_v<S, G::EdgeId>) {
            return wrap(R::EdgeId{edge("' in id()")});
          } else if constexpr (std::is_same_v<S, G::StartNodeId>) {
            return wrap(R::StartNodeId{edge("' in id(startNode())")});
          } else if constexpr (std::is_same_v<S, G::EndNodeId>) {
            return wrap(R::EndNodeId{edge("' in id(endNode())")});
          } else if constexpr (std::is_same_v<S, G::StartNodeProp>) {
            // The message tail is a temporary string seen through a string_view. It lives to the
            // end of the full expression, and by then scoped_slot has either returned or copied it
            // into the error text.
            return wrap(R::StartNodeProp{edge("' in startNode()." + sel.key), sel.key});
          } else if constexpr (std::is_same_v<S, G::EndNodeProp>) {
            return wrap(R::EndNodeProp{edge("' in endNode()." + sel.key), sel.key});
          } else if constexpr (std::is_same_v<S, G::EdgeType>) {
            return wrap(R::EdgeType{edge("' in type()")});
          } else if constexpr (std::is_same_v<S, G::Prop>) {
            // The kind in the result is that of the scope that held the name, not the one asked
            // for. With r only in edges at slot 1, a Node selector for r.since becomes Prop{Edge,
            // 1, "since"}.
            if (auto found = lookup_in_kind_order(sel.kind, sel.var, scopes_.nodes, scopes_.edges)) {
              return wrap(R::Prop{found->first, found->second, sel.key});
            }
            // Graph scopes come before value columns here; SetPolicy tries them the other way
            // round.
            if (scopes_.values.contains(sel.var)) return row_field_expr<ResolvedVar>(sel.var, sel.key);
            scoped_fault("Unknown variable ", sel.var, "' in property access");
          } else if constexpr (std::is_same_v<S, G::Labels>) {
            return wrap(R::Labels{node("' in labels()")});
          } else if constexpr (std::is_same_v<S, G::HasLabel>) {
            return wrap(R::HasLabel{node("' in label predicate"), sel.label});
          } else if constexpr (std::is_same_v<S, G::Keys>) {
            // The kind is replaced by the one found, as for a property, but there is no fallback
            // to a value column.
            const auto [kind, slot] = either_kind(sel.kind, sel.var, "' in keys()");
            return wrap(R::Keys{kind, slot});
          } else if constexpr (std::is_same_v<S, G::Properties>) {
            const auto [kind, slot] = either_kind(sel.kind, sel.var, "' in properties()");
            return wrap(R::Properties{kind, slot});
          } else if constexpr (std::is_same_v<S, G::KeyValueStrings>) {
            const auto [kind, slot] = either_kind(sel.kind, sel.var, "' in keys()");
            return wrap(R::KeyValueStrings{kind, slot});
          } else if constexpr (std::is_same_v<S, G::PathLength>) {
            return length_of_var(sel.var);
          } else if constexpr (std::is_same_v<S, G::PathNodes>) {
            return path_of_var(IRExprKind::PathNodes, sel.var);
          } else {
            return path_of_var(IRExprKind::PathRels, sel.var);
          }
        },
        selector.node);
  }

  // A path variable reads its path; a value variable that holds a path is
  // read from its column.
  ResolvedIRExpr path_of_var(IRExprKind kind, const std::string& name) {
    const bool nodes = kind == IRExprKind::PathNodes;
    if (auto found = scopes_.paths.find(name); found != scopes_.paths.end()) {
      if (nodes) return wrap(ResolvedGraphSelector::PathNodes{found->second});
      return wrap(ResolvedGraphSelector::PathRels{found->second});
    }
    auto column = scopes_.values.find(name);
    if (column == scopes_.values.end()) {
      scoped_fault("Unknown path variable ", name, nodes ? "' in nodes()" : "' in relationships()");
    }
    Box<ResolvedIRExpr> value(ResolvedIRExpr(ResolvedIRExpr::Var{column->second}));
    if (nodes) return ResolvedIRExpr::PathNodes{std::move(value)};
    return ResolvedIRExpr::PathRels{std::move(value)};
  }

  // length() of a path variable reads its pattern's path; of a value
  // variable (a string, a held path, anything else that fails when run),
  // the plain function of its column.
  ResolvedIRExpr length_of_var(const std::string& name) {
    if (auto found = scopes_.paths.find(name); found != scopes_.paths.end()) {
      return wrap(ResolvedGraphSelector::PathLength{found->second});
    }
    auto column = scopes_.values.find(name);
    if (column == scopes_.values.end()) scoped_fault("Unknown path variable ", name, "' in length()");
    ResolvedIRExpr::Call call{ScalarFunction::Length, {}};
    // The single argument matches the count of 1 that the scalar function table gives for length.
    call.args.emplace_back(ResolvedIRExpr(ResolvedIRExpr::Var{column->second}));
    return ResolvedIRExpr(std::move(call));
  }

  // Correlated variables may be nodes or relationships, so both scopes are merged into one map for
  // the lookup. Value columns and paths are left out: a correlation with one of them throws.
  ResolvedIRExistsPattern pattern(const IRExistsPattern& pattern) {
    return resolve_pattern_with_map(pattern, union_name_sets(scopes_.nodes, scopes_.edges));
  }

 private:
  static ResolvedIRExpr wrap(ResolvedGraphSelector selector) {
    return ResolvedIRExpr::Graph{std::move(selector)};
  }

  // Tries both graph scopes, starting with the one that fits `kind`. The fault call never returns,
  // so no value is needed after it.
  std::pair<VarKind, Slot> either_kind(VarKind kind, const std::string& name,
                                       std::string_view after) {
    if (auto found = lookup_in_kind_order(kind, name, scopes_.nodes, scopes_.edges)) return *found;
    scoped_fault("Unknown variable ", name, after);
  }

  const BlockScopes& scopes_;
};

}  // namespace

// Works on a copy, so neither scope changes. For example {a:0, b:1} with {b:4} gives {a:0, b:4}.
NameSlots union_name_sets(const NameSlots& first, const NameSlots& second) {
  NameSlots out = first;
  for (const auto& [name, slot] : second) out.insert_or_assign(name, slot);
  return out;
}

// The order matters only for a name in both scopes. With a at node slot 0 and edge slot 2, Edge
// gives {Edge, 2} and Node gives {Node, 0}; with a only among the nodes, both give {Node, 0}.
// Callers must use the returned kind, since a slot means nothing without it.
std::optional<std::pair<VarKind, Slot>> lookup_in_kind_order(VarKind kind, const std::string& name,
                                                             const NameSlots& nodes,
                                                             const NameSlots& edges) {
  const bool edge_first = kind == VarKind::Edge;
  const NameSlots& first = edge_first ? edges : nodes;
  const NameSlots& second = edge_first ? nodes : edges;
  const VarKind first_kind = edge_first ? VarKind::Edge : VarKind::Node;
  const VarKind second_kind = edge_first ? VarKind::Node : VarKind::Edge;
  if (auto found = first.find(name); found != first.end()) return std::pair{first_kind, found->second};
  if (auto found = second.find(name); found != second.end()) {
    return std::pair{second_kind, found->second};
  }
  return std::nullopt;
}

ResolvedIRPatternCorrelation resolve_correlation_in(const IRPatternCorrelation& correlation,
                                                    const NameSlots& map,
                                                    std::string_view fault_before,
                                                    std::string_view fault_after) {
  auto found = map.find(correlation.var);
  if (found == map.end()) scoped_fault(fault_before, correlation.var, fault_after);
  // The kind is copied from the correlation and not checked against the map, which holds slots
  // without their kind.
  return {correlation.alias, correlation.kind, found->second};
}

ResolvedIRExistsPattern resolve_pattern_with_map(const IRExistsPattern& pattern,
                                                 const NameSlots& map) {
  ResolvedIRExistsPattern out{{}, pattern.where_};
  out.elements.reserve(pattern.elements.size());
  for (const IRPatternElement& element : pattern.elements) {
    // Elements are rebuilt one for one and in order. Everything but the correlation is copied as
    // it stands, and an element without a correlation keeps an empty one.
    out.elements.push_back(std::visit(
        [&map](const auto& e) -> ResolvedIRPatternElement {
          using E = std::decay_t<decltype(e)>;
          std::optional<ResolvedIRPatternCorrelation> correlation;
          if (e.correlation) {
            correlation = resolve_correlation_in(*e.correlation, map,
                                                 "missing correlated var id in pattern expression: ");
          }
          if constexpr (std::is_same_v<E, IRPatternElement::Node>) {
            return ResolvedIRPatternElement::Node{e.alias, std::move(correlation), e.labels, e.props};
          } else {
            return ResolvedIRPatternElement::Edge{e.alias, std::move(correlation), e.direction,
                                                  e.types, e.range, e.props};
          }
        },
        element.node));
  }
  return out;
}

// Lets a ResolverFault through unchanged. Callers that want the user's error should take
// check_and_resolve_expr, or wrap the call in run_resolver_guarded.
ResolvedIRExpr resolve_expr_scoped(const IRExpr& expr, const BlockScopes& scopes) {
  ScopedPolicy policy(scopes);
  return FormConverter<ScopedPolicy>(policy).expr(expr);
}

ResolvedIRExpr check_and_resolve_expr(const IRExpr& expr, const BlockScopes& scopes) {
  // Must come before the rebuild, so that an unknown name gets the checker's message. It stays
  // outside the guard because it already throws InvalidQuery; the guard is for what the check let
  // through.
  check_expr_vars(expr, scopes);
  return run_resolver_guarded([&] { return resolve_expr_scoped(expr, scopes); });
}

}  // namespace zarn::engine::ir
