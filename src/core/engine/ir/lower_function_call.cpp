// The function-call branch of lower_expr: a fixed table of the names that
// lowering itself knows. Aggregates and every other name are refused here;
// the function registry is the business of clause lowering.
#include "core/engine/ir/call_table.h"
#include "core/engine/ir/expr_lowerer.h"
#include "core/engine/ir/pattern_predicate.h"
#include "core/engine/ir/syntax_operators.h"
#include "ql/ast/debug_text.h"

namespace zarn::engine::ir {

namespace {

namespace builders = call_builders;
using Args = CallArgs;

IRExpr lower_size(ExprLowerer& self, const Args& args, const ql::Expression&) {
  // size() of a pattern comprehension counts the pattern's matches.
  if (const auto* comprehension = std::get_if<Box<ql::PatternComprehension>>(&args[0].node)) {
    const VarScopes& scopes = self.scopes();
    const VarClassifier classify = [&scopes](const std::string& name) { return scopes.kind_of(name); };
    return IRExpr::PatternCount{Box<IRExistsPattern>(lower_pattern_comprehension(**comprehension, classify))};
  }
  return IRExpr::Size{self.lower(args[0])};
}

constexpr CallEntry<ExprLowerer> kCalls[] = {
    {"id", 1, 1, "id() expects exactly 1 argument", builders::id<ExprLowerer>},
    {"type", 1, 1, "type() expects exactly 1 argument", builders::kind_call<VarKind::Edge, ExprLowerer>},
    {"labels", 1, 1, "labels() expects exactly 1 argument", builders::kind_call<VarKind::Node, ExprLowerer>},
    {"nodes", 1, 1, "nodes() expects exactly 1 argument", builders::unary<IRExpr::PathNodes>},
    {"relationships", 1, 1, "relationships() expects exactly 1 argument", builders::unary<IRExpr::PathRels>},
    {"keys", 1, 1, "keys() expects exactly 1 argument", builders::keys<ExprLowerer>},
    {"properties", 1, 1, "properties() expects exactly 1 argument", builders::properties<ExprLowerer>},
    {"size", 1, 1, "size() expects exactly 1 argument", lower_size},
    {"head", 1, 1, "head() expects exactly 1 argument", builders::unary<IRExpr::Head>},
    {"tointeger", 1, 1, "toInteger() expects exactly 1 argument", builders::unary_graph_arg<IRExpr::ToInteger>},
    {"tofloat", 1, 1, "toFloat() expects exactly 1 argument", builders::unary_graph_arg<IRExpr::ToFloat>},
    {"toboolean", 1, 1, "toBoolean() expects exactly 1 argument", builders::unary_graph_arg<IRExpr::ToBoolean>},
    {"tostring", 1, 1, "toString() expects exactly 1 argument", builders::unary_graph_arg<IRExpr::ToString>},
    {"lower", 1, 1, "toLower()/lower() expects exactly 1 argument", builders::unary<IRExpr::Lower>},
    {"tolower", 1, 1, "toLower()/lower() expects exactly 1 argument", builders::unary<IRExpr::Lower>},
    {"trim", 1, 1, "trim() expects exactly 1 argument", builders::unary<IRExpr::Trim>},
    {"substring", 2, 3, "substring() expects 2 or 3 arguments", builders::substring<ExprLowerer>},
    {"ceil", 1, 1, "ceil() expects exactly 1 argument", builders::unary<IRExpr::Ceil>},
    {"round", 1, 2, "round() expects 1 or 2 arguments", builders::round<ExprLowerer>},
    {"rand", 0, 0, "rand() expects exactly 0 arguments", builders::rand<ExprLowerer>},
    {"abs", 1, 1, "abs() expects exactly 1 argument", builders::unary<IRExpr::Abs>},
    {"sqrt", 1, 1, "sqrt() expects exactly 1 argument", builders::unary<IRExpr::Sqrt>},
    {"vector.similarity.cosine", 2, 2, "vector.similarity.cosine() expects exactly 2 arguments",
     builders::pair<IRExpr::VectorSimilarityCosine>},
    {"sign", 1, 1, "sign() expects exactly 1 argument", builders::sign<ExprLowerer>},
    {"last", 1, 1, "last() expects exactly 1 argument", builders::unary<IRExpr::Last>},
    {"tail", 1, 1, "tail() expects exactly 1 argument", builders::tail<ExprLowerer>},
    {"reverse", 1, 1, "reverse() expects exactly 1 argument", builders::unary<IRExpr::Reverse>},
    {"__zarn_all", 1, 1, "__zarn_all() expects exactly 1 argument", builders::unary<IRExpr::All>},
    {"__zarn_any", 1, 1, "__zarn_any() expects exactly 1 argument", builders::unary<IRExpr::Any>},
    {"__zarn_single", 1, 1, "__zarn_single() expects exactly 1 argument", builders::unary<IRExpr::Single>},
    {"split", 2, 2, "split() expects exactly 2 arguments", builders::pair<IRExpr::Split>},
    {"range", 2, 3, "", builders::range<ExprLowerer>},
    {"coalesce", 0, kAnyArgCount, "", builders::coalesce<ExprLowerer>},
};

}  // namespace

IRExpr ExprLowerer::lower_function(const ql::FunctionE& call, const ql::Expression& whole) {
  if (call.distinct) throw invalid_query(unsupported_expression_message(whole));
  const CallEntry<ExprLowerer>* entry = find_call(kCalls, call.name);
  if (entry == nullptr) throw invalid_query(unsupported_expression_message(whole));
  if (!call_count_fits(*entry, call.args.size())) throw call_count_error(*entry, call.args.size());
  return build_call(*entry, *this, call.args, whole, depth_);
}

}  // namespace zarn::engine::ir
