// Resolving filters: against the block's four scopes (residual filters) or
// against one MATCH's name map (the filter of one variable).
#include <cstddef>

#include "core/engine/ir/row_fields.h"
#include "core/engine/ir/scope.h"
#include "core/engine/ir/scope_resolve_detail.h"

namespace zarn::engine::ir {

namespace {

// Throws the message with the name in quotes. The closing quote belongs to the last argument, so a
// caller that passes its own ending must start it with one, as "' in Label()" does. Being
// noreturn, it can end a branch that would otherwise owe a value.
[[noreturn]] void filter_fault(std::string_view before, const std::string& name,
                               std::string_view after = "'") {
  throw ResolverFault(std::string(before) + "'" + name + std::string(after));
}

// RowField, Const and BindCol operands hold no variable slot.
template <class A>
ResolvedPredAccess copy_slotless_operand(const A& operand) {
  using Out = detail::ResolvedAlternative<A, PredAccess::Variant, ResolvedPredAccess::Variant>;
  // Unpacks the operand's members and builds the resolved counterpart from them, so that type must
  // take the same members in the same order.
  return std::apply([](const auto&... member) { return ResolvedPredAccess(Out{member...}); },
                    operand.members());
}

// The same filter tree with every operand and correlation resolved by the
// given functions; pattern where_ and subquery bodies are copied.
template <class Operand, class Correlation>
class FilterRebuilder {
 public:
  // The operand function is called with the access and whether it is the left side; the
  // correlation function with the correlation alone. Both are kept by value and serve the whole
  // tree.
  FilterRebuilder(Operand operand, Correlation correlation)
      : operand_(std::move(operand)), correlation_(std::move(correlation)) {}

  // Each level of the tree passes through here, so depth_ counts nesting. The guard is given
  // InvalidQuery, which puts a tree that is too deep down to the query rather than to the engine.
  ResolvedWhereIR rebuild(const WhereIR& filter) {
    DepthGuard guard(depth_, ErrorKind::InvalidQuery);
    return std::visit([&](const auto& alt) { return rebuild_alt(alt); }, filter.node);
  }

 private:
  ResolvedWhereIR rebuild_alt(const WhereIR::Pred& pred) {
    // The left operand is resolved first, so when both sides name unknown variables the error is
    // about the left one. A predicate without a right side keeps it empty.
    ResolvedIRPredicate out{operand_(pred.value.lhs, true), pred.value.op, std::nullopt};
    if (pred.value.rhs) out.rhs = operand_(*pred.value.rhs, false);
    return ResolvedWhereIR::Pred{std::move(out)};
  }
  ResolvedWhereIR rebuild_alt(const WhereIR::ExistsPattern& exists) {
    ResolvedIRExistsPattern out{{}, exists.value.where_};
    for (const IRPatternElement& element : exists.value.elements) {
      out.elements.push_back(std::visit(
          [this](const auto& e) -> ResolvedIRPatternElement {
            using E = std::decay_t<decltype(e)>;
            // Only the correlation goes through a resolver. An element without one stays without
            // one, and its alias and the other members are carried over unchanged.
            std::optional<ResolvedIRPatternCorrelation> correlation;
            if (e.correlation) correlation = correlation_(*e.correlation);
            if constexpr (std::is_same_v<E, IRPatternElement::Node>) {
              return ResolvedIRPatternElement::Node{e.alias, std::move(correlation), e.labels,
                                                    e.props};
            } else {
              return ResolvedIRPatternElement::Edge{e.alias, std::move(correlation), e.direction,
                                                    e.types, e.range, e.props};
            }
          },
          element.node));
    }
    return ResolvedWhereIR::ExistsPattern{std::move(out)};
  }
  // The body is taken over as it stands; only the correlations, in their order, are tied to slots.
  ResolvedWhereIR rebuild_alt(const WhereIR::ExistsSubquery& subquery) {
    ResolvedIRExistsSubquery out{subquery.value.body, {}};
    for (const auto& correlation : subquery.value.correlations) {
      out.correlations.push_back(correlation_(correlation));
    }
    return ResolvedWhereIR::ExistsSubquery{std::move(out)};
  }
  ResolvedWhereIR rebuild_alt(const WhereIR::Not& negated) {
    // Recursing through rebuild, not rebuild_alt, is what makes the nested level count towards the
    // depth limit.
    return ResolvedWhereIR::Not{Box<ResolvedWhereIR>(rebuild(*negated.value))};
  }
  // Takes And and Or, the two alternatives without an overload of their own; for the others the
  // non-template overload wins. Children keep their number and order, so an empty And stays an
  // empty And.
  template <class Junction>
  ResolvedWhereIR rebuild_alt(const Junction& junction) {
    std::vector<Box<ResolvedWhereIR>> children;
    children.reserve(junction.value.size());
    for (const auto& child : junction.value) children.emplace_back(rebuild(*child));
    if constexpr (std::is_same_v<Junction, WhereIR::And>) {
      return ResolvedWhereIR::And{std::move(children)};
    } else {
      return ResolvedWhereIR::Or{std::move(children)};
    }
  }

  Operand operand_;
  Correlation correlation_;
  std::size_t depth_ = 0;
};

// Lets the compiler deduce the two function types, which callers pass as lambdas and could not
// name directly.
template <class Operand, class Correlation>
ResolvedWhereIR rebuild_filter(const WhereIR& filter, Operand operand, Correlation correlation) {
  return FilterRebuilder<Operand, Correlation>(std::move(operand), std::move(correlation))
      .rebuild(filter);
}

// Expressions inside one variable's filter: graph variables from the
// MATCH's map, bare variables from the value columns.
class StrictPolicy {
 public:
  // Holds references only, so both maps must outlive the policy.
  StrictPolicy(const NameSlots& map, const NameSlots& values) : map_(map), values_(values) {}

  // A plain Var is looked up among the value columns, the runtime references in the MATCH's map. A
  // name present only in the other map is therefore a fault.
  ResolvedIRExpr var_ref(IRExprKind kind, const std::string& name) {
    switch (kind) {
      case IRExprKind::Var:
        return ResolvedIRExpr::Var{
            slot(values_, name, "missing scalar var id in resolve_expr_strict: ")};
      case IRExprKind::RuntimeNodeRef:
        return ResolvedIRExpr::RuntimeNodeRef{
            slot(map_, name, "missing runtime node ref id in resolve_expr_strict: ")};
      case IRExprKind::RuntimeEdgeRef:
        return ResolvedIRExpr::RuntimeEdgeRef{
            slot(map_, name, "missing runtime edge ref id in resolve_expr_strict: ")};
      // Every kind but the three above ends up as a path reference, so callers must pass nothing
      // but variable and reference kinds.
      default:
        return ResolvedIRExpr::RuntimePathRef{
            slot(map_, name, "missing runtime path ref id in resolve_expr_strict: ")};
    }
  }

  // Gives a graph selector its slot from map_. An unknown name is a fault with a message of its
  // own form, except for a property read, which has a fallback.
  ResolvedIRExpr graph(const GraphSelector& selector) {
    using G = GraphSelector;
    using R = ResolvedGraphSelector;
    return std::visit(
        [this](const auto& sel) -> ResolvedIRExpr {
          using S = std::decay_t<decltype(sel)>;
          constexpr std::string_view kEdge = "missing edge var id in resolve_graph_strict: ";
          if constexpr (std::is_same_v<S, G::NodeId>) {
            return wrap(R::NodeId{slot(map_, sel.var, "missing node var id in resolve_graph_strict: ")});
          } else if constexpr (std::is_same_v<S, G::EdgeId> || std::is_same_v<S, G::StartNodeId> ||
                               std::is_same_v<S, G::EndNodeId> || std::is_same_v<S, G::EdgeType>) {
            using Out = detail::ResolvedAlternative<S, G::Variant, R::Variant>;
            // These selectors consist of the slot alone, so one construction serves them all; the
            // two property forms below also carry a key.
            return wrap(Out{slot(map_, sel.var, kEdge)});
          } else if constexpr (std::is_same_v<S, G::StartNodeProp> ||
                               std::is_same_v<S, G::EndNodeProp>) {
            using Out = detail::ResolvedAlternative<S, G::Variant, R::Variant>;
            return wrap(Out{slot(map_, sel.var, kEdge), sel.key});
          } else if constexpr (std::is_same_v<S, G::Prop>) {
            // A name the map does not hold is no fault here: x.k with x missing becomes the field
            // k of the row value x. The map comes first, so a graph variable wins over a row value
            // of the same name.
            if (auto found = map_.find(sel.var); found != map_.end()) {
              return wrap(R::Prop{sel.kind, found->second, sel.key});
            }
            return row_field_expr<ResolvedVar>(sel.var, sel.key);
          } else if constexpr (std::is_same_v<S, G::Labels>) {
            return wrap(R::Labels{slot(map_, sel.var, "missing node var id in labels(): ")});
          } else if constexpr (std::is_same_v<S, G::HasLabel>) {
            return wrap(R::HasLabel{slot(map_, sel.var, "missing node var id in label predicate: "),
                                    sel.label});
          } else if constexpr (std::is_same_v<S, G::Keys>) {
            return wrap(R::Keys{sel.kind, slot(map_, sel.var, "missing var id in keys(): ")});
          } else if constexpr (std::is_same_v<S, G::Properties>) {
            return wrap(R::Properties{sel.kind, slot(map_, sel.var, "missing var id in properties(): ")});
          } else if constexpr (std::is_same_v<S, G::KeyValueStrings>) {
            return wrap(R::KeyValueStrings{
                sel.kind, slot(map_, sel.var, "missing var id in key/value strings(): ")});
          } else {
            // Reached by the selectors not listed above, which have no lowering inside one
            // variable's filter.
            throw ResolverFault("path graph expressions are not supported in resolve_filter_sym");
          }
        },
        selector.node);
  }

  // The path is read from the value columns, since the name is resolved as a Var, and a missing
  // one gives the scalar message. Any kind other than PathNodes yields PathRels.
  ResolvedIRExpr path_of_var(IRExprKind kind, const std::string& name) {
    Box<ResolvedIRExpr> value(var_ref(IRExprKind::Var, name));
    if (kind == IRExprKind::PathNodes) return ResolvedIRExpr::PathNodes{std::move(value)};
    return ResolvedIRExpr::PathRels{std::move(value)};
  }

  // A pattern inside an expression is correlated through the MATCH's map; the value columns play
  // no part.
  ResolvedIRExistsPattern pattern(const IRExistsPattern& pattern) {
    return resolve_pattern_with_map(pattern, map_);
  }

 private:
  // Throws ResolverFault for a missing name, the prefix followed by the quoted name; otherwise
  // returns the slot.
  static Slot slot(const NameSlots& scope, const std::string& name, std::string_view prefix) {
    auto found = scope.find(name);
    if (found == scope.end()) filter_fault(prefix, name);
    return found->second;
  }
  static ResolvedIRExpr wrap(ResolvedGraphSelector selector) {
    return ResolvedIRExpr::Graph{std::move(selector)};
  }

  const NameSlots& map_;
  const NameSlots& values_;
};

}  // namespace

// Does the rebuild without the variable check and the guard that resolve_global_filter adds, so a
// ResolverFault raised here reaches the caller as it is.
ResolvedWhereIR resolve_where_scoped(const WhereIR& filter, const BlockScopes& scopes) {
  const auto operand = [&scopes](const PredAccess& access, bool) -> ResolvedPredAccess {
    return std::visit(
        [&scopes](const auto& a) -> ResolvedPredAccess {
          using A = std::decay_t<decltype(a)>;
          if constexpr (std::is_same_v<A, PredAccess::Prop>) {
            // The declared kind chooses the scope: an edge property is never looked up among the
            // nodes, nor the reverse.
            const NameSlots& graph = a.kind == VarKind::Edge ? scopes.edges : scopes.nodes;
            if (auto found = graph.find(a.var); found != graph.end()) {
              return ResolvedPredAccess::Prop{a.kind, found->second, a.key};
            }
            // Tried only after the graph scope, so a name that is both a graph variable and a
            // value column reads the graph variable. A name in neither is the fault below.
            if (scopes.values.contains(a.var)) return row_field_operand<ResolvedVar>(a.var, a.key);
            filter_fault("resolve_filter_sym_global_with_unwind: unknown var ", a.var,
                         "' (kind=" + std::string(ir_name(a.kind)) + ")");
          } else if constexpr (std::is_same_v<A, PredAccess::Label>) {
            // Labels are looked up among nodes only; the name of an edge is reported as an unknown
            // node variable.
            auto found = scopes.nodes.find(a.var);
            if (found == scopes.nodes.end()) {
              filter_fault("resolve_filter_sym_global_with_unwind: unknown node var ", a.var,
                           "' in Label()");
            }
            return ResolvedPredAccess::Label{found->second, a.label};
          } else if constexpr (std::is_same_v<A, PredAccess::Expr>) {
            return ResolvedPredAccess::Expr{Box<ResolvedIRExpr>(resolve_expr_scoped(*a.expr, scopes))};
          } else {
            if constexpr (std::is_same_v<A, PredAccess::BindCol>) {
              // A bare path variable the rows hold no value of is its path.
              if (!scopes.values.contains(a.name)) {
                if (auto path = scopes.paths.find(a.name); path != scopes.paths.end()) {
                  return ResolvedPredAccess::Expr{Box<ResolvedIRExpr>(ResolvedIRExpr::RuntimePathRef{path->second})};
                }
              }
            }
            return copy_slotless_operand(a);
          }
        },
        access.node);
  };
  // Picks the scope and the wording of the error by the same kind, so the message names the sort
  // of variable that was looked for.
  const auto correlation = [&scopes](const IRPatternCorrelation& c) {
    const bool edge = c.kind == VarKind::Edge;
    return resolve_correlation_in(
        c, edge ? scopes.edges : scopes.nodes,
        edge ? "resolve_filter_sym_global_with_unwind: unknown edge var "
             : "resolve_filter_sym_global_with_unwind: unknown node var ",
        "' in pattern predicate");
  };
  return rebuild_filter(filter, operand, correlation);
}

ResolvedWhereIR resolve_global_filter(const WhereIR& filter, const BlockScopes& scopes) {
  // Runs ahead of the resolution and outside its guard, so its errors come first and do not pass
  // through run_resolver_guarded.
  check_filter_vars(filter, scopes);
  return run_resolver_guarded([&] { return resolve_where_scoped(filter, scopes); });
}

// Nodes and edges share one map here, so the kind of an operand is carried along but does not
// choose where to look.
ResolvedWhereIR resolve_filter_strict(const WhereIR& filter, const NameSlots& map,
                                      const NameSlots& values) {
  const auto operand = [&map, &values](const PredAccess& access, bool) -> ResolvedPredAccess {
    return std::visit(
        [&map, &values](const auto& a) -> ResolvedPredAccess {
          using A = std::decay_t<decltype(a)>;
          if constexpr (std::is_same_v<A, PredAccess::Prop>) {
            if (auto found = map.find(a.var); found != map.end()) {
              return ResolvedPredAccess::Prop{a.kind, found->second, a.key};
            }
            // Any name missing from the map is taken as a row value without asking the value
            // columns, where resolve_where_scoped faults if they lack it.
            return row_field_operand<ResolvedVar>(a.var, a.key);
          } else if constexpr (std::is_same_v<A, PredAccess::Label>) {
            auto found = map.find(a.var);
            if (found == map.end()) filter_fault("missing var id in acc_strict (Label): ", a.var);
            return ResolvedPredAccess::Label{found->second, a.label};
          } else if constexpr (std::is_same_v<A, PredAccess::Expr>) {
            // The policy is a local built for each expression operand; it only refers to the two
            // maps, and the conversion ends before it goes out of scope.
            StrictPolicy policy(map, values);
            return ResolvedPredAccess::Expr{
                Box<ResolvedIRExpr>(FormConverter<StrictPolicy>(policy).expr(*a.expr))};
          } else {
            // A BindCol is copied by name here too, with no lookup among paths as in
            // resolve_where_scoped.
            return copy_slotless_operand(a);
          }
        },
        access.node);
  };
  const auto correlation = [&map](const IRPatternCorrelation& c) {
    return resolve_correlation_in(c, map,
                                  "missing correlated var id in resolve_filter_sym for pattern "
                                  "predicate: ");
  };
  // The lambdas capture the maps by reference, which holds because the whole tree is rebuilt
  // before this call returns. No guard is applied, so faults go straight to the caller.
  return rebuild_filter(filter, operand, correlation);
}

}  // namespace zarn::engine::ir
