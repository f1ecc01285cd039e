#pragma once
// The functions of values that every expression lowerer knows the same way:
// one table of the calls with variants of their own (head, round, toInteger,
// ...) and the plain scalar functions of scalar_function.h, which become
// IRExprT::Call. A lowerer looks here after its own table, which holds what
// depends on its context (graph variables, paths, coalesce, size).
//
// A lowerer type L provides `IRExpr lower(const ql::Expression&)` and may
// provide `IRExpr lower_graph_arg(const ql::Expression&)`, which passes a
// node or relationship variable as its runtime reference.

#include <cstddef>
#include <optional>
#include <string>

#include "core/engine/ir/call_table.h"
#include "core/engine/ir/scalar_function.h"

namespace zarn::engine::ir {

namespace call_builders {

template <class L>
IRExpr value_arg(L& self, const ql::Expression& arg) {
  if constexpr (requires { self.lower_graph_arg(arg); }) {
    return self.lower_graph_arg(arg);
  } else {
    return self.lower(arg);
  }
}

template <class Alt, class L>
IRExpr unary_value(L& self, const CallArgs& args, const ql::Expression&) {
  return Alt{value_arg(self, args[0])};
}

// Arguments are lowered in written order.
template <class L>
IRExpr scalar_call(L& self, ScalarFunction function, const CallArgs& args) {
  IRExpr::Call call{function, {}};
  call.args.reserve(args.size());
  for (const ql::Expression& arg : args) call.args.emplace_back(value_arg(self, arg));
  return call;
}

// startNode(r) and endNode(r): the node value of the id at that end. A
// relationship variable, bare or picked out of a literal ([r][0]), gives the
// id from its row; a value that may hold a relationship (one unwound from a
// list) from the relationship it holds. For lowerers with `classify()`.
template <ScalarFunction F, class L>
IRExpr end_node(L& self, const CallArgs& args, const ql::Expression&) {
  static_assert(F == ScalarFunction::StartNode || F == ScalarFunction::EndNode);
  constexpr bool kStart = F == ScalarFunction::StartNode;
  const std::string* name = held_variable(args[0]);
  const auto kind = name != nullptr ? self.classify()(*name) : std::nullopt;
  const auto* literal = std::get_if<ql::PrimV>(&args[0].node);
  if ((kind && *kind != VarKind::Edge) || (literal != nullptr && !std::holds_alternative<ql::NullV>(*literal))) {
    throw invalid_query(std::string(ir_name(F)) + "() requires a relationship variable, got " +
                        ql::cypher_excerpt(args[0]));
  }
  IRExpr::Call call{F, {}};
  if (kind) {
    GraphSelector end = kStart ? GraphSelector(GraphSelector::StartNodeId{*name})
                               : GraphSelector(GraphSelector::EndNodeId{*name});
    call.args.emplace_back(IRExpr(IRExpr::Graph{std::move(end)}));
    return call;
  }
  IRExpr::Call end_id{kStart ? ScalarFunction::StartNodeIdOf : ScalarFunction::EndNodeIdOf, {}};
  end_id.args.emplace_back(self.lower(args[0]));
  call.args.emplace_back(IRExpr(std::move(end_id)));
  return call;
}

}  // namespace call_builders

template <class L>
inline constexpr CallEntry<L> kValueCalls[] = {
    {"head", 1, 1, "head() expects exactly 1 argument", call_builders::unary<IRExpr::Head>},
    {"last", 1, 1, "last() expects exactly 1 argument", call_builders::unary<IRExpr::Last>},
    {"tail", 1, 1, "tail() expects exactly 1 argument", call_builders::tail<L>},
    {"reverse", 1, 1, "reverse() expects exactly 1 argument", call_builders::unary<IRExpr::Reverse>},
    {"__zarn_all", 1, 1, "__zarn_all() expects exactly 1 argument", call_builders::unary<IRExpr::All>},
    {"__zarn_any", 1, 1, "__zarn_any() expects exactly 1 argument", call_builders::unary<IRExpr::Any>},
    {"__zarn_single", 1, 1, "__zarn_single() expects exactly 1 argument", call_builders::unary<IRExpr::Single>},
    {"tointeger", 1, 1, "toInteger() expects exactly 1 argument", call_builders::unary_value<IRExpr::ToInteger>},
    {"tofloat", 1, 1, "toFloat() expects exactly 1 argument", call_builders::unary_value<IRExpr::ToFloat>},
    {"toboolean", 1, 1, "toBoolean() expects exactly 1 argument", call_builders::unary_value<IRExpr::ToBoolean>},
    {"tostring", 1, 1, "toString() expects exactly 1 argument", call_builders::unary_value<IRExpr::ToString>},
    {"lower", 1, 1, "toLower()/lower() expects exactly 1 argument", call_builders::unary<IRExpr::Lower>},
    {"tolower", 1, 1, "toLower()/lower() expects exactly 1 argument", call_builders::unary<IRExpr::Lower>},
    {"trim", 1, 1, "trim() expects exactly 1 argument", call_builders::unary<IRExpr::Trim>},
    {"substring", 2, 3, "substring() expects 2 or 3 arguments", call_builders::substring<L>},
    {"ceil", 1, 1, "ceil() expects exactly 1 argument", call_builders::unary<IRExpr::Ceil>},
    {"round", 1, 2, "round() expects 1 or 2 arguments", call_builders::round<L>},
    {"rand", 0, 0, "rand() expects exactly 0 arguments", call_builders::rand<L>},
    {"abs", 1, 1, "abs() expects exactly 1 argument", call_builders::unary<IRExpr::Abs>},
    {"sqrt", 1, 1, "sqrt() expects exactly 1 argument", call_builders::unary<IRExpr::Sqrt>},
    {"vector.similarity.cosine", 2, 2, "vector.similarity.cosine() expects exactly 2 arguments",
     call_builders::pair<IRExpr::VectorSimilarityCosine>},
    {"sign", 1, 1, "sign() expects exactly 1 argument", call_builders::sign<L>},
    {"split", 2, 2, "split() expects exactly 2 arguments", call_builders::pair<IRExpr::Split>},
    {"range", 2, 3, "", call_builders::range<L>},
};

// The call as a value function; none when its name is no value function.
// A wrong argument count fails.
template <class L>
std::optional<IRExpr> lower_value_call(L& self, const ql::FunctionE& call, const ql::Expression& whole,
                                       std::size_t& depth) {
  const std::size_t count = call.args.size();
  if (const CallEntry<L>* entry = find_call(kValueCalls<L>, call.name)) {
    if (!call_count_fits(*entry, count)) throw call_count_error(*entry, count);
    return build_call(*entry, self, call.args, whole, depth);
  }
  const std::optional<ScalarFunctionInfo> function = find_scalar_function(call.name);
  if (!function) return std::nullopt;
  if (count != function->arg_count) {
    throw invalid_query(std::string(function->name) + "() expects exactly " + std::to_string(function->arg_count) +
                        (function->arg_count == 1 ? " argument" : " arguments") + ", got " + std::to_string(count));
  }
  return call_builders::scalar_call(self, function->function, call.args);
}

}  // namespace zarn::engine::ir
