// The function-call branch of lower_expr: a fixed table of the names that
// lowering itself knows, then the value functions every lowerer shares. Aggregates and every other name are refused here;
// the function registry is the business of clause lowering.
#include "core/engine/ir/value_calls.h"
#include "core/engine/ir/expr_lowerer.h"
#include "core/engine/ir/pattern_predicate.h"
#include "core/engine/ir/syntax_operators.h"
#include "ql/ast/debug_text.h"

namespace zarn::engine::ir {

namespace {

namespace builders = call_builders;
using Args = CallArgs;

// The argument is first offered as a pattern comprehension, which yields a count expression
// directly. Only when that gives nothing is the argument lowered and wrapped in Size.
IRExpr lower_size(ExprLowerer& self, const Args& args, const ql::Expression&) {
  const VarScopes& scopes = self.scopes();
  const VarClassifier classify = [&scopes](const std::string& name) { return scopes.kind_of(name); };
  if (std::optional<IRExpr> count = pattern_comprehension_size(args[0], classify)) return std::move(*count);
  return IRExpr::Size{self.lower(args[0])};
}

// Every row but coalesce takes exactly one argument. The coalesce row has a minimum of 0 and so an
// empty message: a call without arguments passes the count check and reaches its builder.
constexpr CallEntry<ExprLowerer> kCalls[] = {
    {"id", 1, 1, "id() expects exactly 1 argument", builders::id<ExprLowerer>},
    {"type", 1, 1, "type() expects exactly 1 argument", builders::kind_call<VarKind::Edge, ExprLowerer>},
    {"labels", 1, 1, "labels() expects exactly 1 argument", builders::kind_call<VarKind::Node, ExprLowerer>},
    {"nodes", 1, 1, "nodes() expects exactly 1 argument", builders::unary<IRExpr::PathNodes>},
    {"relationships", 1, 1, "relationships() expects exactly 1 argument", builders::unary<IRExpr::PathRels>},
    {"keys", 1, 1, "keys() expects exactly 1 argument", builders::keys<ExprLowerer>},
    {"properties", 1, 1, "properties() expects exactly 1 argument", builders::properties<ExprLowerer>},
    {"size", 1, 1, "size() expects exactly 1 argument", lower_size},
    {"startnode", 1, 1, "startNode() expects exactly 1 argument",
     builders::end_node<ScalarFunction::StartNode, ExprLowerer>},
    {"endnode", 1, 1, "endNode() expects exactly 1 argument", builders::end_node<ScalarFunction::EndNode, ExprLowerer>},
    {"coalesce", 0, kAnyArgCount, "", builders::coalesce<ExprLowerer>},
};

}  // namespace

// DISTINCT is refused before the name is looked up, so size(DISTINCT x) gets the
// unsupported-expression message. The table is searched before the shared value functions, so a
// name known to both takes its row here. An empty result from the shared lookup ends in the same
// refusal.
IRExpr ExprLowerer::lower_function(const ql::FunctionE& call, const ql::Expression& whole) {
  if (call.distinct) throw invalid_query(unsupported_expression_message(whole));
  const CallEntry<ExprLowerer>* entry = find_call(kCalls, call.name);
  if (entry == nullptr) {
    if (auto value = lower_value_call(*this, call, whole, depth_)) return std::move(*value);
    throw invalid_query(unsupported_expression_message(whole));
  }
  // The count is checked before building because a builder such as lower_size reads args[0]
  // without a check of its own.
  if (!call_count_fits(*entry, call.args.size())) throw call_count_error(*entry, call.args.size());
  return build_call(*entry, *this, call.args, whole, depth_);
}

}  // namespace zarn::engine::ir
