/*
 * Lowers one expression by running the shared expression walk under a constant policy. The policy
 * joins a table of callable functions with two message builders: one for a form the walk refuses,
 * the other for a call it does not know. A table row gives a name, the fewest and most arguments,
 * the message for a wrong count and the builder that makes the IR. The scope passed by the caller
 * decides which names count as nodes or relationships.
 */
#include "core/engine/ir/lower_write_expr.h"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <vector>

#include "core/engine/ir/expr_walk.h"
#include "core/engine/ir/lower_expr.h"
#include "core/engine/ir/value_calls.h"
#include "ql/ast/cypher_text.h"

namespace zarn::engine::ir {

namespace write_lowering {

namespace builders = call_builders;

// The graph accessors' errors say "expects" here.
std::string type_expects_relationship(const std::string&) { return "type() expects a relationship variable"; }

std::string labels_expects_node(const std::string&) { return "labels() expects a node variable"; }

// Passed as a template argument like the two above, so all three share one signature although only
// this one puts the name in its text.
std::string properties_expects_graph_variable(const std::string& name) {
  return "properties() expects a graph variable, got '" + name + "'";
}

// The last argument is lowered first, so its failure is the one reported.
IRExpr lower_coalesce_last_first(ExprWalk& self, const CallArgs& args, const ql::Expression&) {
  std::vector<IRExpr> lowered;
  lowered.reserve(args.size());
  for (auto arg = args.rbegin(); arg != args.rend(); ++arg) lowered.push_back(self.lower(*arg));
  // Argument order decides which value coalesce() gives, so it is restored here: for coalesce(a,
  // b, c) the loop leaves c, b, a.
  std::reverse(lowered.begin(), lowered.end());
  return lower_coalesce(std::move(lowered));
}

// Shared by both rows below, so ifnull() without arguments is also reported as coalesce().
constexpr std::string_view kCoalesceCount = "coalesce() expects at least 1 argument";

// ifnull() is a plain synonym of coalesce() here: it takes one argument or more, not exactly two.
constexpr CallEntry<ExprWalk> kCalls[] = {
    {"coalesce", 1, kAnyArgCount, kCoalesceCount, lower_coalesce_last_first},
    {"ifnull", 1, kAnyArgCount, kCoalesceCount, lower_coalesce_last_first},
    {"id", 1, 1, "id() expects exactly 1 argument",
     builders::id<ExprWalk>},
    {"type", 1, 1, "type() expects exactly 1 argument",
     builders::kind_call<VarKind::Edge, ExprWalk, type_expects_relationship>},
    {"labels", 1, 1, "labels() expects exactly 1 argument",
     builders::kind_call<VarKind::Node, ExprWalk, labels_expects_node>},
    {"nodes", 1, 1, "nodes() expects exactly 1 argument", builders::unary<IRExpr::PathNodes>},
    {"relationships", 1, 1, "relationships() expects exactly 1 argument", builders::unary<IRExpr::PathRels>},
    {"keys", 1, 1, "keys() expects exactly 1 argument", builders::keys<ExprWalk>},
    {"properties", 1, 1, "properties() expects exactly 1 argument",
     builders::properties<ExprWalk, properties_expects_graph_variable>},
    {"size", 1, 1, "size() expects exactly 1 argument", lower_size_call},
    {"startnode", 1, 1, "startNode() expects exactly 1 argument",
     builders::end_node<ScalarFunction::StartNode, ExprWalk>},
    {"endnode", 1, 1, "endNode() expects exactly 1 argument", builders::end_node<ScalarFunction::EndNode, ExprWalk>},
};

// Gives the function's name alone, where unsupported_write_message quotes an excerpt of the
// expression.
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
  return lower_in_scope(write_lowering::kPolicy, scope, expression);
}

std::string unsupported_write_message(const ql::Expression& expression) {
  return "Unsupported expression in SET: " + ql::cypher_excerpt(expression);
}

}  // namespace zarn::engine::ir
