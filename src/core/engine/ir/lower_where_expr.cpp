#include "core/engine/ir/lower_where_expr.h"

#include <cstddef>
#include <utility>

#include "core/engine/ir/call_table.h"
#include "core/engine/ir/expr_walk.h"
#include "core/engine/ir/held_entity.h"
#include "core/engine/ir/ir_depth.h"
#include "core/engine/ir/ir_walk.h"
#include "core/engine/ir/lower_temporal.h"
#include "core/engine/ir/value_calls.h"

namespace zarn::engine::ir {

// The WHERE context on the expression walk: its policy gives nothing where
// another context would refuse.
namespace where_expr_lowering {

namespace builders = call_builders;

// What a call accepts: the kind of the graph variable its argument names,
// or none for an argument that is a value (which may hold an entity).
template <VarKind Want>
bool graph_var_of_or_value(std::optional<VarKind> kind) {
  return !kind || kind == Want;
}

bool anything(std::optional<VarKind>) { return true; }

// The shared builder when it accepts the argument; nothing otherwise. A graph
// variable picked out of a literal ([n][0]) stands for the variable itself.
template <bool (*Accepts)(std::optional<VarKind>), CallBuild<ExprWalk> Build>
IRExpr on_graph_var(ExprWalk& walk, const CallArgs& args, const ql::Expression& whole) {
  const std::string* held = held_variable(args[0]);
  const auto kind = held != nullptr ? walk.classify()(*held) : std::nullopt;
  if (!Accepts(kind)) return walk.refuse(whole);
  if (!kind || var_name(args[0]) != nullptr) return Build(walk, args, whole);
  const CallArgs bare{ql::Expression(ql::VarE{*held})};
  return Build(walk, bare, whole);
}

// id() of a graph variable, or of a value that may hold a node or
// relationship; nothing for a literal, which holds none.
IRExpr id_of_value(ExprWalk& walk, const CallArgs& args, const ql::Expression& whole) {
  if (std::holds_alternative<ql::PrimV>(args[0].node)) return walk.refuse(whole);
  return builders::id<ExprWalk>(walk, args, whole);
}

// nodes(p) and relationships(p) of a bare variable that names no node or
// relationship read the path (a value that holds one is read at
// resolution), and so do they of a path variable picked out of a literal
// ([p][0]); of any other value, the list function.
template <class PathSelector, class ListFunction>
IRExpr path_part(ExprWalk& walk, const CallArgs& args, const ql::Expression&) {
  const std::string* name = var_name(args[0]);
  if (name != nullptr && !walk.kind_of(args[0])) return IRExpr::Graph{PathSelector{*name}};
  const std::string* held = held_variable(args[0]);
  if (held != nullptr && !walk.classify()(*held)) return IRExpr::Graph{PathSelector{*held}};
  return ListFunction{walk.lower(args[0])};
}

// length() of a bare variable reads a path (resolution takes a value
// variable's as the value function); of any other value, the plain function.
IRExpr length(ExprWalk& walk, const CallArgs& args, const ql::Expression&) {
  if (const std::string* name = var_name(args[0])) return IRExpr::Graph{GraphSelector::PathLength{*name}};
  return builders::scalar_call(walk, ScalarFunction::Length, args);
}

// Wrong argument counts give nothing, so the tables' count texts are unused.
constexpr CallEntry<ExprWalk> kWhereCalls[] = {
    {"coalesce", 1, kAnyArgCount, "", builders::coalesce<ExprWalk>},
    {"size", 1, 1, "", builders::unary<IRExpr::Size, ExprWalk>},
    {"id", 1, 1, "", id_of_value},
    {"type", 1, 1, "",
     on_graph_var<graph_var_of_or_value<VarKind::Edge>, builders::kind_call<VarKind::Edge, ExprWalk>>},
    {"labels", 1, 1, "",
     on_graph_var<graph_var_of_or_value<VarKind::Node>, builders::kind_call<VarKind::Node, ExprWalk>>},
    {"keys", 1, 1, "", builders::keys<ExprWalk>},
    {"properties", 1, 1, "", on_graph_var<anything, builders::properties<ExprWalk>>},
    {"nodes", 1, 1, "", path_part<GraphSelector::PathNodes, IRExpr::PathNodes>},
    {"relationships", 1, 1, "", path_part<GraphSelector::PathRels, IRExpr::PathRels>},
    {"length", 1, 1, "", length},
    {"startnode", 1, 1, "",
     on_graph_var<graph_var_of_or_value<VarKind::Edge>, builders::end_node<ScalarFunction::StartNode, ExprWalk>>},
    {"endnode", 1, 1, "",
     on_graph_var<graph_var_of_or_value<VarKind::Edge>, builders::end_node<ScalarFunction::EndNode, ExprWalk>>},
};

// A temporal call folds to its value when its arguments are constants, else
// becomes a constructor; the table has no temporal names, so a call either
// step refuses gives nothing. A failed fold is dropped first: the
// constructor then evaluates the call per row.
std::optional<IRExpr> lower_temporal(ExprWalk& walk, const ql::Expression& whole) {
  try {
    if (auto folded = fold_temporal_call(whole, fold_arith)) return folded;
  } catch (const EngineError& error) {
    if (error.kind() != ErrorKind::InvalidQuery) throw;
  }
  try {
    const auto lower_arg = [&walk](const ql::Expression& arg) { return walk.lower(arg); };
    if (auto constructor = lower_temporal_call(whole, lower_arg)) {
      return IRExpr(IRExpr::TemporalConstructor{std::move(*constructor)});
    }
  } catch (const EngineError& error) {
    if (error.kind() != ErrorKind::InvalidQuery) throw;
    return walk.refuse(whole);
  }
  return std::nullopt;
}

constexpr ExprPolicy kPolicy{
    .calls = kWhereCalls,
    .refusal = nullptr,
    .temporal = lower_temporal,
    .graph_vars_as_refs = true,
    .label_predicates = true,
    .end_node_properties = true,
    .fold_literal_arithmetic = true,
    .index_first = true,
};

// The graph variables of the graph reads and runtime references in `expr`.
void collect_graph_vars(const IRExpr& expr, VarSet& vars, std::size_t& depth) {
  DepthGuard guard(depth, ErrorKind::InvalidQuery);
  if (const auto* graph = expr.get_if<IRExpr::Graph>()) {
    std::visit([&vars](const auto& selector) { vars.insert(selector.var); }, graph->selector.node);
  } else if (const auto* node = expr.get_if<IRExpr::RuntimeNodeRef>()) {
    vars.insert(node->var);
  } else if (const auto* edge = expr.get_if<IRExpr::RuntimeEdgeRef>()) {
    vars.insert(edge->var);
  }
  for_each_child(expr, [&](const IRExpr& child) { collect_graph_vars(child, vars, depth); });
}

}  // namespace where_expr_lowering

std::optional<WhereScalar> lower_where_expr(const ql::Expression& expression, const VarClassifier& classify) {
  ExprWalk walk(where_expr_lowering::kPolicy, classify);
  std::optional<IRExpr> expr = walk.try_lower(expression);
  if (!expr) return std::nullopt;
  VarSet vars;
  std::size_t depth = 0;
  where_expr_lowering::collect_graph_vars(*expr, vars, depth);
  return WhereScalar{std::move(*expr), std::move(vars)};
}

WhereScalar lower_bare_var(const std::string& name, const VarClassifier& classify) {
  const auto kind = classify(name);
  if (!kind) return {IRExpr::Var{name}, {}};
  if (*kind == VarKind::Node) return {IRExpr::Graph{GraphSelector::NodeId{name}}, {name}};
  return {IRExpr::Graph{GraphSelector::EdgeId{name}}, {name}};
}

}  // namespace zarn::engine::ir
