// The variable check that runs before resolution: the first name no scope
// knows is the user's error.
#include <cstddef>

#include "core/engine/ir/ir_walk.h"
#include "core/engine/ir/scope.h"

namespace zarn::engine::ir {

namespace {

// Builds the message as before, opening quote, name, after. The caller's `after` therefore has to
// start with the closing quote, as the default does: "Unknown node variable " with n gives
// "Unknown node variable 'n'".
void require_scope(const NameSlots& scope, const std::string& name, std::string_view before,
                   std::string_view after = "'") {
  if (!scope.contains(name)) {
    throw invalid_query(std::string(before) + "'" + name + std::string(after));
  }
}

bool in_node_or_edge(const BlockScopes& scopes, const std::string& name) {
  return scopes.nodes.contains(name) || scopes.edges.contains(name);
}

// Each selector accepts the names that ScopedPolicy::graph can resolve, so the two must change
// together. A name accepted here but not there would surface later as a ResolverFault text instead
// of the message chosen here.
void check_graph_selector(const GraphSelector& selector, const BlockScopes& scopes) {
  using G = GraphSelector;
  std::visit(
      [&scopes](const auto& sel) {
        using S = std::decay_t<decltype(sel)>;
        if constexpr (std::is_same_v<S, G::NodeId> || std::is_same_v<S, G::Labels> ||
                      std::is_same_v<S, G::HasLabel>) {
          require_scope(scopes.nodes, sel.var, "Unknown node variable ", "' in graph expression");
        } else if constexpr (std::is_same_v<S, G::EdgeId> || std::is_same_v<S, G::StartNodeId> ||
                             std::is_same_v<S, G::EndNodeId> ||
                             std::is_same_v<S, G::StartNodeProp> ||
                             std::is_same_v<S, G::EndNodeProp> || std::is_same_v<S, G::EdgeType>) {
          require_scope(scopes.edges, sel.var, "Unknown relationship variable ", "' in graph expression");
        } else if constexpr (std::is_same_v<S, G::Prop>) {
          // The kind the selector carries is not consulted, because resolution tries both graph
          // scopes as well. A value column comes last: its property is read from the row.
          if (!in_node_or_edge(scopes, sel.var)) {
            require_scope(scopes.values, sel.var, "Unknown variable ", "' in graph property expression");
          }
        } else if constexpr (std::is_same_v<S, G::Keys> || std::is_same_v<S, G::Properties> ||
                             std::is_same_v<S, G::KeyValueStrings>) {
          // Unlike a property access, these have no fallback to the value scope, so a name held
          // only as a value column is refused.
          if (!in_node_or_edge(scopes, sel.var)) {
            throw invalid_query("Unknown variable '" + sel.var + "' in graph expression");
          }
        } else if constexpr (std::is_same_v<S, G::PathLength>) {  // a path, or any value
          if (!scopes.paths.contains(sel.var)) {
            require_scope(scopes.values, sel.var, "Unknown path variable ", "' in length()");
          }
        } else {  // PathNodes, PathRels: a path, or a value that holds one
          if (!scopes.paths.contains(sel.var)) {
            require_scope(scopes.values, sel.var, "Unknown path variable ", "' in path expression");
          }
        }
      },
      selector.node);
}

// Walks one expression against one fixed set of scopes and throws at the first unknown name. It
// keeps only a reference to the scopes, so they must outlive it; a change of scope is made by
// building a second checker, not by altering this one.
class VarChecker {
 public:
  explicit VarChecker(const BlockScopes& scopes) : scopes_(scopes) {}

  void check(const IRExpr& expr) {
    // Counts nesting in depth_ for the recursion below, with InvalidQuery as the error kind, since
    // the depth comes from the user's query.
    DepthGuard guard(depth_, ErrorKind::InvalidQuery);
    switch (expr.kind()) {
      case IRExprKind::Const:
      case IRExprKind::PropertyConst:
      case IRExprKind::RuntimeNan:
      case IRExprKind::Rand:
      case IRExprKind::PatternCount:
        // Nothing is looked up for these kinds. The pattern inside a PatternCount is not entered
        // either; resolve_pattern_with_map throws for a correlated name it cannot find.
        return;
      case IRExprKind::Var:
        // Only membership matters here, so trying paths before values is harmless. When a name is
        // in both, ScopedPolicy::var_ref decides, and there the value wins.
        if (scopes_.paths.contains(expr.get_if<IRExpr::Var>()->var)) return;
        require_scope(scopes_.values, expr.get_if<IRExpr::Var>()->var, "Unknown variable ",
                      "' in expression");
        return;
      case IRExprKind::RowField:
        require_scope(scopes_.values, expr.get_if<IRExpr::RowField>()->alias, "Unknown variable ",
                      "' in expression");
        return;
      case IRExprKind::RuntimeNodeRef:
        require_scope(scopes_.nodes, expr.get_if<IRExpr::RuntimeNodeRef>()->var,
                      "Unknown node variable ");
        return;
      case IRExprKind::RuntimeEdgeRef:
        require_scope(scopes_.edges, expr.get_if<IRExpr::RuntimeEdgeRef>()->var,
                      "Unknown relationship variable ");
        return;
      case IRExprKind::RuntimePathRef:
        require_scope(scopes_.paths, expr.get_if<IRExpr::RuntimePathRef>()->var,
                      "Unknown path variable ");
        return;
      case IRExprKind::Graph:
        check_graph_selector(expr.get_if<IRExpr::Graph>()->selector, scopes_);
        return;
      case IRExprKind::PathNodes:
        return check_path_function(*expr.get_if<IRExpr::PathNodes>()->arg, "nodes");
      case IRExprKind::PathRels:
        return check_path_function(*expr.get_if<IRExpr::PathRels>()->arg, "relationships");
      case IRExprKind::ListComprehension:
        return check_comprehension(*expr.get_if<IRExpr::ListComprehension>());
      default:
        // Kinds without a case of their own are checked through their children alone. A new kind
        // that carries a variable name itself needs a case above, or that name goes unchecked.
        for_each_child(expr, [this](const IRExpr& child) { check(child); });
    }
  }

 private:
  // A bare variable is handled here so that the message can name the function, as in "Unknown path
  // variable 'p' in nodes()". Any other argument is checked as an ordinary expression.
  void check_path_function(const IRExpr& arg, std::string_view function) {
    const auto* var = arg.get_if<IRExpr::Var>();
    if (var == nullptr) return check(arg);
    if (scopes_.paths.contains(var->var) || scopes_.values.contains(var->var)) return;
    throw invalid_query("Unknown path variable '" + var->var + "' in " + std::string(function) + "()");
  }

  // The iterator is a value inside condition and transform only; the
  // caller's value scope stays as it was.
  void check_comprehension(const IRExpr::ListComprehension& comprehension) {
    // The source is checked in the outer scopes, before the iterator exists: in [x IN x | x] the
    // first x after IN must already be known outside.
    check(*comprehension.source);
    NameSlots values = scopes_.values;
    // Slot 0 is a placeholder, since the check asks only whether a name is present. If the name is
    // already a value, emplace leaves that entry alone, which makes no difference here.
    values.emplace(comprehension.iterator_alias, 0);
    const BlockScopes inner{scopes_.nodes, scopes_.edges, scopes_.paths, values};
    VarChecker nested(inner);
    // Carries the nesting count over; starting again at zero would let nested comprehensions
    // escape the depth limit.
    nested.depth_ = depth_;
    if (comprehension.condition) nested.check(**comprehension.condition);
    if (comprehension.transform) nested.check(**comprehension.transform);
  }

  const BlockScopes& scopes_;
  std::size_t depth_ = 0;
};

// Operands of other kinds than the four tested here pass without a lookup.
void check_operand(const PredAccess& operand, const BlockScopes& scopes) {
  if (const auto* prop = std::get_if<PredAccess::Prop>(&operand.node)) {
    // Only the scope of the stated kind is tried, then the value columns. A Node property whose
    // name is known only as a relationship is refused, whereas check_graph_selector would accept
    // it.
    const NameSlots& graph = prop->kind == VarKind::Edge ? scopes.edges : scopes.nodes;
    if (graph.contains(prop->var) || scopes.values.contains(prop->var)) return;
    throw invalid_query("Unknown variable '" + prop->var + "' in WHERE expression");
  }
  if (const auto* row = std::get_if<PredAccess::RowField>(&operand.node)) {
    require_scope(scopes.values, row->alias, "Unknown variable ", "' in WHERE expression");
  } else if (const auto* label = std::get_if<PredAccess::Label>(&operand.node)) {
    require_scope(scopes.nodes, label->var, "Unknown node variable ", "' in WHERE label predicate");
  } else if (const auto* expr = std::get_if<PredAccess::Expr>(&operand.node)) {
    // Starts a new checker, so the depth of an expression is counted from zero and not from the
    // depth of the filter around it.
    check_expr_vars(*expr->expr, scopes);
  }
}

// The variable must be in the scope of its own kind; the other graph scope and the value columns
// are not tried.
void check_correlation(const IRPatternCorrelation& correlation, const BlockScopes& scopes) {
  const NameSlots& scope = correlation.kind == VarKind::Edge ? scopes.edges : scopes.nodes;
  require_scope(scope, correlation.var, "Unknown correlated variable ", "' in pattern predicate");
}

// The depth is passed by reference, so one counter serves the whole recursion through Not, And and
// Or.
void check_filter_at(const WhereIR& filter, const BlockScopes& scopes, std::size_t& depth) {
  DepthGuard guard(depth, ErrorKind::InvalidQuery);
  std::visit(
      [&](const auto& alt) {
        using A = std::decay_t<decltype(alt)>;
        if constexpr (std::is_same_v<A, WhereIR::Pred>) {
          // The left side goes first, and And and Or take their children in order, which keeps the
          // reported name the first one in the filter.
          check_operand(alt.value.lhs, scopes);
          if (alt.value.rhs) check_operand(*alt.value.rhs, scopes);
        } else if constexpr (std::is_same_v<A, WhereIR::ExistsPattern>) {
          // Only the links to outer variables are looked up; an element without a correlation is
          // passed over.
          for (const auto& element : alt.value.elements) {
            std::visit(
                [&scopes](const auto& e) {
                  if (e.correlation) check_correlation(*e.correlation, scopes);
                },
                element.node);
          }
        } else if constexpr (std::is_same_v<A, WhereIR::ExistsSubquery>) {
          for (const auto& correlation : alt.value.correlations) check_correlation(correlation, scopes);
        } else if constexpr (std::is_same_v<A, WhereIR::Not>) {
          check_filter_at(*alt.value, scopes, depth);
        } else {  // And, Or
          for (const auto& child : alt.value) check_filter_at(*child, scopes, depth);
        }
      },
      filter.node);
}

}  // namespace

void check_expr_vars(const IRExpr& expr, const BlockScopes& scopes) {
  VarChecker(scopes).check(expr);
}

void check_filter_vars(const WhereIR& filter, const BlockScopes& scopes) {
  std::size_t depth = 0;
  check_filter_at(filter, scopes, depth);
}

}  // namespace zarn::engine::ir
