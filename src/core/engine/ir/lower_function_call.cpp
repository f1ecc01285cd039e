// The function-call branch of lower_expr: a fixed table of the names that
// lowering itself knows. Aggregates and every other name are refused here;
// the function registry is the business of clause lowering.
#include <limits>

#include "core/engine/ir/expr_lowerer.h"
#include "core/engine/ir/pattern_predicate.h"
#include "core/engine/ir/syntax_operators.h"
#include "ql/ast/debug_text.h"

namespace zarn::engine::ir {

namespace {

using Args = std::vector<ql::Expression>;
using Build = IRExpr (*)(ExprLowerer&, const Args&);

struct CallEntry {
  std::string_view name;  // lower case
  std::size_t min_args;
  std::size_t max_args;
  std::string_view count_message;  // empty: built from the count (range)
  Build build;
};

constexpr std::size_t kAnyCount = std::numeric_limits<std::size_t>::max();

template <class Alt>
IRExpr unary(ExprLowerer& self, const Args& args) {
  return Alt{self.lower(args[0])};
}
template <class Alt>
IRExpr unary_graph_arg(ExprLowerer& self, const Args& args) {
  return Alt{self.lower_graph_arg(args[0])};
}
template <class Alt>
IRExpr pair(ExprLowerer& self, const Args& args) {
  IRExpr first = self.lower(args[0]);
  return Alt{std::move(first), self.lower(args[1])};
}
std::optional<Box<IRExpr>> optional_arg(ExprLowerer& self, const Args& args, std::size_t i) {
  if (args.size() <= i) return std::nullopt;
  return Box<IRExpr>(self.lower(args[i]));
}

IRExpr lower_id(ExprLowerer& self, const Args& args) {
  const std::string* name = var_name(args[0]);
  if (name == nullptr) throw invalid_query("id() arg must be a variable");
  const auto kind = self.kind_of(args[0]);
  if (!kind) throw invalid_query("id() requires a graph variable, got '" + *name + "'");
  return make_graph_id_expr(*name, *kind == VarKind::Edge);
}

IRExpr lower_type(ExprLowerer& self, const Args& args) {
  if (const auto kind = self.kind_of(args[0])) {
    const std::string& name = *var_name(args[0]);
    if (*kind == VarKind::Node) {
      throw invalid_query("type() requires a relationship variable, got node '" + name + "'");
    }
    return IRExpr::Graph{GraphSelector::EdgeType{name}};
  }
  return IRExpr::Type{self.lower(args[0])};
}

IRExpr lower_labels(ExprLowerer& self, const Args& args) {
  if (const auto kind = self.kind_of(args[0])) {
    const std::string& name = *var_name(args[0]);
    if (*kind == VarKind::Edge) {
      throw invalid_query("labels() requires a node variable, got relationship '" + name + "'");
    }
    return IRExpr::Graph{GraphSelector::Labels{name}};
  }
  return IRExpr::Labels{self.lower(args[0])};
}

IRExpr lower_keys(ExprLowerer& self, const Args& args) {
  if (const auto kind = self.kind_of(args[0])) {
    return IRExpr::Graph{GraphSelector::Keys{*kind, *var_name(args[0])}};
  }
  return IRExpr::Keys{self.lower(args[0])};
}

IRExpr lower_properties(ExprLowerer& self, const Args& args) {
  const ql::Expression& arg = args[0];
  const auto refuse = [&arg]() -> IRExpr {
    throw invalid_query("properties() expects a graph variable, map, or null, got " +
                        ql::debug_expression(arg));
  };
  if (const auto* literal = std::get_if<ql::PrimV>(&arg.node)) {
    if (std::holds_alternative<ql::NullV>(*literal)) return IRExpr::Const{*literal};
    return refuse();
  }
  if (const std::string* name = var_name(arg)) {
    const auto kind = self.kind_of(arg);
    if (!kind) throw invalid_query("properties() requires a graph variable, got '" + *name + "'");
    return IRExpr::Graph{GraphSelector::Properties{*kind, *name}};
  }
  if (std::holds_alternative<ql::MapE>(arg.node)) return self.lower(arg);
  return refuse();
}

IRExpr lower_size(ExprLowerer& self, const Args& args) {
  // size() of a pattern comprehension counts the pattern's matches.
  if (const auto* comprehension = std::get_if<Box<ql::PatternComprehension>>(&args[0].node)) {
    const VarScopes& scopes = self.scopes();
    const VarClassifier classify = [&scopes](const std::string& name) { return scopes.kind_of(name); };
    return IRExpr::PatternCount{Box<IRExistsPattern>(lower_pattern_comprehension(**comprehension, classify))};
  }
  return IRExpr::Size{self.lower(args[0])};
}

IRExpr lower_substring(ExprLowerer& self, const Args& args) {
  IRExpr value = self.lower(args[0]);
  IRExpr start = self.lower(args[1]);
  return IRExpr::Substring{std::move(value), std::move(start), optional_arg(self, args, 2)};
}

IRExpr lower_round(ExprLowerer& self, const Args& args) {
  IRExpr value = self.lower(args[0]);
  return IRExpr::Round{std::move(value), optional_arg(self, args, 1)};
}

IRExpr lower_range(ExprLowerer& self, const Args& args) {
  IRExpr start = self.lower(args[0]);
  IRExpr end = self.lower(args[1]);
  IRExpr step = args.size() == 3 ? self.lower(args[2]) : IRExpr(IRExpr::Const{ql::PrimV(std::int64_t{1})});
  return IRExpr::Range{std::move(start), std::move(end), std::move(step)};
}

IRExpr lower_coalesce_call(ExprLowerer& self, const Args& args) {
  std::vector<IRExpr> lowered;
  lowered.reserve(args.size());
  for (const auto& arg : args) lowered.push_back(self.lower(arg));
  return lower_coalesce(std::move(lowered));
}

constexpr CallEntry kCalls[] = {
    {"id", 1, 1, "id() expects exactly 1 argument", lower_id},
    {"type", 1, 1, "type() expects exactly 1 argument", lower_type},
    {"labels", 1, 1, "labels() expects exactly 1 argument", lower_labels},
    {"nodes", 1, 1, "nodes() expects exactly 1 argument", unary<IRExpr::PathNodes>},
    {"relationships", 1, 1, "relationships() expects exactly 1 argument", unary<IRExpr::PathRels>},
    {"keys", 1, 1, "keys() expects exactly 1 argument", lower_keys},
    {"properties", 1, 1, "properties() expects exactly 1 argument", lower_properties},
    {"size", 1, 1, "size() expects exactly 1 argument", lower_size},
    {"head", 1, 1, "head() expects exactly 1 argument", unary<IRExpr::Head>},
    {"tointeger", 1, 1, "toInteger() expects exactly 1 argument", unary_graph_arg<IRExpr::ToInteger>},
    {"tofloat", 1, 1, "toFloat() expects exactly 1 argument", unary_graph_arg<IRExpr::ToFloat>},
    {"toboolean", 1, 1, "toBoolean() expects exactly 1 argument", unary_graph_arg<IRExpr::ToBoolean>},
    {"tostring", 1, 1, "toString() expects exactly 1 argument", unary_graph_arg<IRExpr::ToString>},
    {"lower", 1, 1, "toLower()/lower() expects exactly 1 argument", unary<IRExpr::Lower>},
    {"tolower", 1, 1, "toLower()/lower() expects exactly 1 argument", unary<IRExpr::Lower>},
    {"trim", 1, 1, "trim() expects exactly 1 argument", unary<IRExpr::Trim>},
    {"substring", 2, 3, "substring() expects 2 or 3 arguments", lower_substring},
    {"ceil", 1, 1, "ceil() expects exactly 1 argument", unary<IRExpr::Ceil>},
    {"round", 1, 2, "round() expects 1 or 2 arguments", lower_round},
    {"rand", 0, 0, "rand() expects exactly 0 arguments",
     [](ExprLowerer&, const Args&) -> IRExpr { return IRExpr::Rand{}; }},
    {"abs", 1, 1, "abs() expects exactly 1 argument", unary<IRExpr::Abs>},
    {"sqrt", 1, 1, "sqrt() expects exactly 1 argument", unary<IRExpr::Sqrt>},
    {"vector.similarity.cosine", 2, 2, "vector.similarity.cosine() expects exactly 2 arguments",
     pair<IRExpr::VectorSimilarityCosine>},
    {"sign", 1, 1, "sign() expects exactly 1 argument",
     [](ExprLowerer& self, const Args& args) { return make_sign_case(self.lower(args[0])); }},
    {"last", 1, 1, "last() expects exactly 1 argument", unary<IRExpr::Last>},
    {"tail", 1, 1, "tail() expects exactly 1 argument",
     [](ExprLowerer& self, const Args& args) { return make_tail_slice(self.lower(args[0])); }},
    {"reverse", 1, 1, "reverse() expects exactly 1 argument", unary<IRExpr::Reverse>},
    {"__zarn_all", 1, 1, "__zarn_all() expects exactly 1 argument", unary<IRExpr::All>},
    {"__zarn_any", 1, 1, "__zarn_any() expects exactly 1 argument", unary<IRExpr::Any>},
    {"__zarn_single", 1, 1, "__zarn_single() expects exactly 1 argument", unary<IRExpr::Single>},
    {"split", 2, 2, "split() expects exactly 2 arguments", pair<IRExpr::Split>},
    {"range", 2, 3, "", lower_range},
    {"coalesce", 0, kAnyCount, "", lower_coalesce_call},
};

}  // namespace

IRExpr ExprLowerer::lower_function(const ql::FunctionE& call, const ql::Expression& whole) {
  if (call.distinct) throw invalid_query(unsupported_expression_message(whole));
  for (const CallEntry& entry : kCalls) {
    if (!ascii_iequals(call.name, entry.name)) continue;
    const std::size_t count = call.args.size();
    if (count < entry.min_args || count > entry.max_args) {
      if (entry.count_message.empty()) {
        throw invalid_query("range() expects 2 or 3 args, got " + std::to_string(count));
      }
      throw invalid_query(std::string(entry.count_message));
    }
    // coalesce nests one IfNull per argument.
    DepthGuard chain(depth_, ErrorKind::InvalidQuery, count > 1 ? count - 1 : 0);
    return entry.build(*this, call.args);
  }
  throw invalid_query(unsupported_expression_message(whole));
}

}  // namespace zarn::engine::ir
