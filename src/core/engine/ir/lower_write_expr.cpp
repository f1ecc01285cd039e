#include "core/engine/ir/lower_write_expr.h"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <vector>

#include "core/engine/ir/expr_walk.h"
#include "core/engine/ir/lower_expr.h"
#include "core/engine/ir/value_calls.h"
#include "ql/ast/debug_text.h"

namespace zarn::engine::ir {

namespace write_lowering {

namespace builders = call_builders;

IRExpr lower_id(ExprWalk& self, const CallArgs& args, const ql::Expression&) {
  const std::string* name = var_name(args[0]);
  if (name == nullptr) throw invalid_query("id() arg must be a variable");
  const auto kind = self.kind_of(args[0]);
  if (!kind) throw invalid_query("id() expects a graph variable, got '" + *name + "'");
  return make_graph_id_expr(*name, *kind == VarKind::Edge);
}

IRExpr lower_type(ExprWalk& self, const CallArgs& args, const ql::Expression&) {
  if (const auto kind = self.kind_of(args[0])) {
    if (*kind == VarKind::Node) throw invalid_query("type() expects a relationship variable");
    return IRExpr::Graph{GraphSelector::EdgeType{*var_name(args[0])}};
  }
  return IRExpr::Type{self.lower(args[0])};
}

IRExpr lower_labels(ExprWalk& self, const CallArgs& args, const ql::Expression&) {
  if (const auto kind = self.kind_of(args[0])) {
    if (*kind == VarKind::Edge) throw invalid_query("labels() expects a node variable");
    return IRExpr::Graph{GraphSelector::Labels{*var_name(args[0])}};
  }
  return IRExpr::Labels{self.lower(args[0])};
}

IRExpr lower_properties(ExprWalk& self, const CallArgs& args, const ql::Expression&) {
  const ql::Expression& arg = args[0];
  if (const std::string* name = var_name(arg)) {
    const auto kind = self.kind_of(arg);
    if (!kind) throw invalid_query("properties() expects a graph variable, got '" + *name + "'");
    return IRExpr::Graph{GraphSelector::Properties{*kind, *name}};
  }
  if (const auto* literal = std::get_if<ql::PrimV>(&arg.node);
      literal != nullptr && std::holds_alternative<ql::NullV>(*literal)) {
    return IRExpr::Const{*literal};
  }
  if (std::holds_alternative<ql::MapE>(arg.node)) return self.lower(arg);
  throw invalid_query("properties() expects a graph variable, map, or null, got " + ql::debug_expression_excerpt(arg));
}

// The last argument is lowered first, so its failure is the one reported.
IRExpr lower_coalesce_last_first(ExprWalk& self, const CallArgs& args, const ql::Expression&) {
  std::vector<IRExpr> lowered;
  lowered.reserve(args.size());
  for (auto arg = args.rbegin(); arg != args.rend(); ++arg) lowered.push_back(self.lower(*arg));
  std::reverse(lowered.begin(), lowered.end());
  return lower_coalesce(std::move(lowered));
}

constexpr std::string_view kCoalesceCount = "coalesce() expects at least 1 argument";

constexpr CallEntry<ExprWalk> kCalls[] = {
    {"coalesce", 1, kAnyArgCount, kCoalesceCount, lower_coalesce_last_first},
    {"ifnull", 1, kAnyArgCount, kCoalesceCount, lower_coalesce_last_first},
    {"id", 1, 1, "id() expects exactly 1 argument", lower_id},
    {"type", 1, 1, "type() expects exactly 1 argument", lower_type},
    {"labels", 1, 1, "labels() expects exactly 1 argument", lower_labels},
    {"nodes", 1, 1, "nodes() expects exactly 1 argument", builders::unary<IRExpr::PathNodes>},
    {"relationships", 1, 1, "relationships() expects exactly 1 argument", builders::unary<IRExpr::PathRels>},
    {"keys", 1, 1, "keys() expects exactly 1 argument", builders::keys<ExprWalk>},
    {"properties", 1, 1, "properties() expects exactly 1 argument", lower_properties},
    {"size", 1, 1, "size() expects exactly 1 argument", lower_size_call},
    {"startnode", 1, 1, "startNode() expects exactly 1 argument",
     builders::end_node<ScalarFunction::StartNode, ExprWalk>},
    {"endnode", 1, 1, "endNode() expects exactly 1 argument", builders::end_node<ScalarFunction::EndNode, ExprWalk>},
};

std::string unknown_call_message(const ql::FunctionE& call) {
  return "Unsupported function in SET expression: " + call.name;
}

constexpr ExprPolicy kPolicy{
    .calls = kCalls,
    .refusal = unsupported_write_message,
    .unknown_call = unknown_call_message,
    .unwrap_aliases = true,
};

}  // namespace write_lowering

IRExpr lower_write_expr(const ql::Expression& expression, const WriteScope& scope) {
  const VarClassifier classify = [&scope](const std::string& name) { return scope.kind_of(name); };
  return ExprWalk(write_lowering::kPolicy, classify).lower(expression);
}

std::string unsupported_write_message(const ql::Expression& expression) {
  return "Unsupported expression in SET: " + ql::debug_expression_excerpt(expression);
}

}  // namespace zarn::engine::ir
