#include "core/engine/ir/lower_where_expr.h"

#include <cstddef>
#include <string_view>
#include <vector>

#include "core/engine/ir/arith_folding.h"
#include "core/engine/ir/function_registry.h"
#include "core/engine/ir/value_calls.h"
#include "core/engine/ir/ir_depth.h"
#include "core/engine/ir/lower_case_expr.h"
#include "core/engine/ir/lower_expr.h"
#include "core/engine/ir/lower_temporal.h"
#include "core/engine/ir/lower_where.h"
#include "core/engine/ir/row_fields.h"
#include "core/engine/ir/syntax_operators.h"
#include "types/overload.h"

namespace zarn::engine::ir {

namespace where_expr_lowering {

// Thrown inside the pass for a part that has no WHERE lowering; the entry
// turns it into nothing.
struct NotLowerable {};

using Args = std::vector<ql::Expression>;

IRExpr bool_const(bool value) { return IRExpr::Const{ql::PrimV(value)}; }

class WhereExprLowering {
 public:
  explicit WhereExprLowering(const VarClassifier& classify) : classify_(classify) {}

  IRExpr lower(const ql::Expression& expression);
  // A node or relationship variable read as a value: its runtime reference,
  // so that it compares, converts and sits in lists as the entity, never as
  // its id.
  IRExpr value_of_var(const std::string& name);
  std::optional<Box<IRExpr>> lower_opt(const std::optional<Box<ql::Expression>>& expression) {
    if (!expression) return std::nullopt;
    return Box<IRExpr>(lower(**expression));
  }

  // The graph variable a bare-variable argument names, with its kind; the
  // name alone (kind absent) for any other bare variable.
  struct BareVar {
    std::string name;
    std::optional<VarKind> kind;
  };
  std::optional<BareVar> bare_var(const ql::Expression& e) const {
    const std::string* name = var_name(e);
    if (name == nullptr) return std::nullopt;
    return BareVar{*name, classify_(*name)};
  }
  IRExpr graph(GraphSelector selector, const std::string& var) {
    vars_.insert(var);
    return IRExpr::Graph{std::move(selector)};
  }
  IRExpr bare(const std::string& name) {
    WhereScalar lowered = lower_bare_var(name, classify_);
    vars_.merge(lowered.vars);
    return std::move(lowered.expr);
  }

  VarSet take_vars() { return std::move(vars_); }

 private:
  IRExpr lower_node(const ql::Expression& whole);
  IRExpr lower_call(const ql::FunctionE& call, const ql::Expression& whole);
  IRExpr lower_general(const ql::GeneralExpr& general);
  std::optional<IRExpr> lower_temporal(const ql::Expression& whole);

  const VarClassifier& classify_;
  VarSet vars_;
  std::size_t depth_ = 0;
};

// ---- the function table -------------------------------------------------------------

using CallBuilder = IRExpr (*)(WhereExprLowering&, const Args&);

template <class Unary>
IRExpr unary_call(WhereExprLowering& self, const Args& args) {
  return Unary{self.lower(args[0])};
}

IRExpr coalesce_call(WhereExprLowering& self, const Args& args) {
  if (args.empty()) return IRExpr::Const{ql::PrimV(ql::NullV{})};
  std::vector<IRExpr> lowered;
  lowered.reserve(args.size());
  for (const ql::Expression& arg : args) lowered.push_back(self.lower(arg));
  return lower_coalesce(std::move(lowered));
}

IRExpr id_call(WhereExprLowering& self, const Args& args) {
  const auto var = self.bare_var(args[0]);
  if (!var || !var->kind) throw NotLowerable{};
  if (*var->kind == VarKind::Node) return self.graph(GraphSelector::NodeId{var->name}, var->name);
  return self.graph(GraphSelector::EdgeId{var->name}, var->name);
}

IRExpr type_call(WhereExprLowering& self, const Args& args) {
  const auto var = self.bare_var(args[0]);
  if (!var || var->kind != VarKind::Edge) throw NotLowerable{};
  return self.graph(GraphSelector::EdgeType{var->name}, var->name);
}

IRExpr labels_call(WhereExprLowering& self, const Args& args) {
  const auto var = self.bare_var(args[0]);
  if (!var || var->kind != VarKind::Node) throw NotLowerable{};
  return self.graph(GraphSelector::Labels{var->name}, var->name);
}

IRExpr keys_call(WhereExprLowering& self, const Args& args) {
  const auto var = self.bare_var(args[0]);
  if (var && var->kind) return self.graph(GraphSelector::Keys{*var->kind, var->name}, var->name);
  return IRExpr::Keys{self.lower(args[0])};
}

IRExpr properties_call(WhereExprLowering& self, const Args& args) {
  const auto var = self.bare_var(args[0]);
  if (!var || !var->kind) throw NotLowerable{};
  return self.graph(GraphSelector::Properties{*var->kind, var->name}, var->name);
}

// nodes(p) and relationships(p) of a path variable read the path; of any
// other value, the list function.
template <class PathSelector, class ListFunction>
IRExpr path_part_call(WhereExprLowering& self, const Args& args) {
  const auto var = self.bare_var(args[0]);
  if (var && !var->kind) return self.graph(PathSelector{var->name}, var->name);
  return ListFunction{self.lower(args[0])};
}

// length() of a bare variable reads a path; of any other value (a string),
// the plain function.
IRExpr length_call(WhereExprLowering& self, const Args& args) {
  const auto var = self.bare_var(args[0]);
  if (!var) return call_builders::scalar_call(self, ScalarFunction::Length, args);
  return self.graph(GraphSelector::PathLength{var->name}, var->name);
}

// startNode(r) and endNode(r) of a relationship variable: the node value at
// that end (a property read of it reads the end's property directly).
template <ScalarFunction F, class EndId>
IRExpr end_node_call(WhereExprLowering& self, const Args& args) {
  const auto var = self.bare_var(args[0]);
  if (!var || var->kind != VarKind::Edge) throw NotLowerable{};
  IRExpr::Call call{F, {}};
  call.args.emplace_back(self.graph(EndId{var->name}, var->name));
  return call;
}

struct WhereFunction {
  std::string_view name;  // lower case
  std::size_t min_args;
  std::size_t max_args;
  CallBuilder build;
};

constexpr std::size_t kAnyCount = static_cast<std::size_t>(-1);

constexpr WhereFunction kWhereFunctions[] = {
    {"coalesce", 0, kAnyCount, &coalesce_call},
    {"size", 1, 1, &unary_call<IRExpr::Size>},
    {"id", 1, 1, &id_call},
    {"type", 1, 1, &type_call},
    {"labels", 1, 1, &labels_call},
    {"keys", 1, 1, &keys_call},
    {"properties", 1, 1, &properties_call},
    {"nodes", 1, 1, &path_part_call<GraphSelector::PathNodes, IRExpr::PathNodes>},
    {"relationships", 1, 1, &path_part_call<GraphSelector::PathRels, IRExpr::PathRels>},
    {"length", 1, 1, &length_call},
    {"startnode", 1, 1, &end_node_call<ScalarFunction::StartNode, GraphSelector::StartNodeId>},
    {"endnode", 1, 1, &end_node_call<ScalarFunction::EndNode, GraphSelector::EndNodeId>},
};

// The end's id selector of a startNode(r) or endNode(r) value; nothing for
// any other expression.
const IRExpr::Graph* end_node_id(const IRExpr& value) {
  const auto* call = value.get_if<IRExpr::Call>();
  if (call == nullptr || (call->function != ScalarFunction::StartNode && call->function != ScalarFunction::EndNode)) {
    return nullptr;
  }
  return call->args.front()->get_if<IRExpr::Graph>();
}

// ---- the pass -----------------------------------------------------------------------

IRExpr WhereExprLowering::lower(const ql::Expression& expression) {
  DepthGuard guard(depth_, ErrorKind::InvalidQuery);
  if (auto folded = fold_arith(expression)) return IRExpr::Const{std::move(*folded)};
  if (auto temporal = lower_temporal(expression)) return std::move(*temporal);
  if (auto access = match_property_access(expression)) {
    auto& [var, key] = *access;
    if (const auto kind = classify_(var)) return graph(GraphSelector::Prop{*kind, var, key}, var);
    return row_field_expr<SymbolicVar>(var, key);
  }
  return lower_node(expression);
}

IRExpr WhereExprLowering::value_of_var(const std::string& name) {
  const auto kind = classify_(name);
  if (!kind) return bare(name);
  vars_.insert(name);
  if (*kind == VarKind::Node) return IRExpr::RuntimeNodeRef{name};
  return IRExpr::RuntimeEdgeRef{name};
}

// A temporal call folds to its value when its arguments are constants, else
// becomes a constructor; a call either step refuses is no WHERE expression
// (the function table has no temporal names), so its failure is dropped.
std::optional<IRExpr> WhereExprLowering::lower_temporal(const ql::Expression& whole) {
  if (!std::holds_alternative<ql::FunctionE>(whole.node)) return std::nullopt;
  try {
    if (auto folded = fold_temporal_call(whole, fold_arith)) return folded;
  } catch (const EngineError& error) {
    if (error.kind() != ErrorKind::InvalidQuery) throw;
  }
  try {
    const auto lower_arg = [this](const ql::Expression& arg) { return lower(arg); };
    if (auto constructor = lower_temporal_call(whole, lower_arg)) {
      return IRExpr(IRExpr::TemporalConstructor{std::move(*constructor)});
    }
  } catch (const EngineError& error) {
    if (error.kind() != ErrorKind::InvalidQuery) throw;
    throw NotLowerable{};
  }
  return std::nullopt;
}

IRExpr WhereExprLowering::lower_node(const ql::Expression& whole) {
  const auto binary = [this](IRBinOp op, const auto& e) -> IRExpr {
    if (!e.right) throw NotLowerable{};
    IRExpr left = lower(*e.left);
    return IRExpr::Binary{op, std::move(left), lower(**e.right)};
  };
  const auto nothing = [](const auto&) -> IRExpr { throw NotLowerable{}; };
  return std::visit(
      types::Overload{
          [&](const ql::StringOpExpr& e) { return binary(IRBinOp::Concat, e); },
          [&](const ql::ListOpExpr& e) { return binary(IRBinOp::Concat, e); },
          [&](const ql::PrimV& v) -> IRExpr { return IRExpr::Const{v}; },
          [&](const ql::ListV& list) -> IRExpr {
            IRExpr::List out;
            out.items.reserve(list.elements.size());
            for (const auto& element : list.elements) out.items.emplace_back(lower(element));
            return out;
          },
          [&](const ql::ListComprehension& c) -> IRExpr {
            const std::string& name = c.iterator.var;
            IRExpr source = lower(*c.iterator.expression);
            std::optional<Box<IRExpr>> condition;
            if (c.condition) condition.emplace(rewrite_var_as_row_value(lower(**c.condition), name));
            std::optional<Box<IRExpr>> transform;
            if (c.transform) transform.emplace(rewrite_var_as_row_value(lower(**c.transform), name));
            return IRExpr::ListComprehension{name, std::move(source), std::move(condition),
                                             std::move(transform)};
          },
          [&](const ql::Alias& a) { return lower(*a.expr); },
          [&](const ql::ComparisonExpr& e) -> IRExpr {
            if (e.op == ql::ComparisonOp::IsNull) return IRExpr::IsNull{lower(*e.left)};
            if (e.op == ql::ComparisonOp::IsNotNull) return IRExpr::IsNotNull{lower(*e.left)};
            return binary(comparison_ir_op(e.op), e);
          },
          [&](const ql::BooleanExpr& e) -> IRExpr {
            if (e.op == ql::BooleanOp::Not) {
              return IRExpr::Binary{IRBinOp::Xor, lower(*e.left), bool_const(true)};
            }
            return binary(boolean_ir_op(e.op), e);
          },
          [&](const ql::ArithmeticExpr& e) -> IRExpr {
            if (e.op == ql::ArithmeticOp::Neg) {
              return IRExpr::Binary{IRBinOp::Sub, IRExpr(IRExpr::Const{ql::PrimV(std::int64_t{0})}),
                                    lower(*e.left)};
            }
            return binary(arithmetic_ir_op(e.op), e);
          },
          [&](const ql::VarE& v) { return value_of_var(v.name); },
          [&](const ql::FunctionE& call) { return lower_call(call, whole); },
          [&](const ql::GeneralExpr& general) { return lower_general(general); },
          [&](const ql::MapE& map) -> IRExpr {
            IRExpr::Map out;
            out.entries.reserve(map.entries.size());
            for (const auto& entry : map.entries) out.entries.emplace_back(entry.key, lower(entry.value));
            return out;
          },
          [&](const Box<ql::PatternComprehension>& e) { return nothing(e); },
          [&](const ql::CaseExpr& e) {
            return lower_case_expr(e, [this](const ql::Expression& part) { return lower(part); });
          },
          [&](const ql::ParameterE& e) { return nothing(e); },
          [&](const ql::ArithFoldError& e) { return nothing(e); },
          [&](const ql::PatternPredicate& e) { return nothing(e); },
          [&](const Box<ql::ExistentialBody>& e) { return nothing(e); },
      },
      whole.node);
}

IRExpr WhereExprLowering::lower_call(const ql::FunctionE& call, const ql::Expression& whole) {
  if (call.distinct) throw NotLowerable{};
  const std::string name = ascii_lower(call.name);
  for (const WhereFunction& entry : kWhereFunctions) {
    if (entry.name != name) continue;
    if (call.args.size() < entry.min_args || call.args.size() > entry.max_args) throw NotLowerable{};
    return entry.build(*this, call.args);
  }
  if (auto value = lower_value_call(*this, call, whole, depth_)) return std::move(*value);
  throw NotLowerable{};
}

IRExpr WhereExprLowering::lower_general(const ql::GeneralExpr& general) {
  return std::visit(
      types::Overload{
          [&](const ql::ListAccess& access) -> IRExpr {
            IRExpr index = lower(*access.index);
            if (const auto var = bare_var(*access.list); var && var->kind) {
              return IRExpr::DynamicPropertyAccessExpr{bare(var->name), std::move(index)};
            }
            return IRExpr::ListAccess{lower(*access.list), std::move(index)};
          },
          [&](const ql::ListSlice& slice) -> IRExpr {
            IRExpr list = lower(*slice.list);
            auto start = lower_opt(slice.range.start);
            return IRExpr::ListSlice{std::move(list), std::move(start), lower_opt(slice.range.end)};
          },
          // n:A:B nested in an expression: its label tests as one boolean.
          [&](const ql::AddLabels& labels) -> IRExpr {
            const auto var = bare_var(*labels.target);
            if (!var || var->kind != VarKind::Node || labels.labels.empty()) throw NotLowerable{};
            std::optional<IRExpr> all;
            for (const std::string& label : labels.labels) {
              IRExpr test = graph(GraphSelector::HasLabel{var->name, label}, var->name);
              all = all ? IRExpr(IRExpr::Binary{IRBinOp::And, std::move(*all), std::move(test)})
                        : std::move(test);
            }
            return std::move(*all);
          },
          // A property access lower() did not match: a member of a value
          // (r.k.m, f(x).k).
          [&](const ql::PropertyAccess& access) -> IRExpr {
            const std::string* key = property_key_name(access);
            if (key == nullptr) throw NotLowerable{};
            IRExpr base = lower(*access.base);
            if (const auto* graph = end_node_id(base)) {
              if (const auto* start = std::get_if<GraphSelector::StartNodeId>(&graph->selector.node)) {
                return IRExpr::Graph{GraphSelector::StartNodeProp{start->var, *key}};
              }
              if (const auto* end = std::get_if<GraphSelector::EndNodeId>(&graph->selector.node)) {
                return IRExpr::Graph{GraphSelector::EndNodeProp{end->var, *key}};
              }
            }
            return make_property_access(std::move(base), *key);
          },
          // The update forms.
          [&](const auto&) -> IRExpr { throw NotLowerable{}; },
      },
      general);
}

template <class Step>
std::optional<WhereScalar> run_where_lowering(const VarClassifier& classify, Step&& step) {
  WhereExprLowering lowering(classify);
  try {
    IRExpr expr = step(lowering);
    return WhereScalar{std::move(expr), lowering.take_vars()};
  } catch (const NotLowerable&) {
    return std::nullopt;
  }
}

}  // namespace where_expr_lowering

std::optional<WhereScalar> lower_where_expr(const ql::Expression& expression,
                                            const VarClassifier& classify) {
  using where_expr_lowering::WhereExprLowering;
  return where_expr_lowering::run_where_lowering(classify,
                                                 [&](WhereExprLowering& l) { return l.lower(expression); });
}

WhereScalar lower_bare_var(const std::string& name, const VarClassifier& classify) {
  const auto kind = classify(name);
  if (!kind) return {IRExpr::Var{name}, {}};
  if (*kind == VarKind::Node) return {IRExpr::Graph{GraphSelector::NodeId{name}}, {name}};
  return {IRExpr::Graph{GraphSelector::EdgeId{name}}, {name}};
}

}  // namespace zarn::engine::ir
