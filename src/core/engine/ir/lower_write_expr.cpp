#include "core/engine/ir/lower_write_expr.h"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <vector>

#include "core/engine/ir/arith_folding.h"
#include "core/engine/ir/value_calls.h"
#include "core/engine/ir/ir_depth.h"
#include "core/engine/ir/lower_case_expr.h"
#include "core/engine/ir/lower_expr.h"
#include "core/engine/ir/lower_temporal.h"
#include "core/engine/ir/pattern_predicate.h"
#include "core/engine/ir/row_fields.h"
#include "core/engine/ir/syntax_operators.h"
#include "ql/ast/debug_text.h"
#include "types/overload.h"

namespace zarn::engine::ir {

namespace write_lowering {

using Args = CallArgs;

// One lowering of one write expression: the scope and the nesting depth.
class WriteExprLowerer {
 public:
  explicit WriteExprLowerer(const WriteScope& scope) : scope_(scope) {}

  IRExpr lower(const ql::Expression& expression);
  std::optional<Box<IRExpr>> lower_opt(const std::optional<Box<ql::Expression>>& expression) {
    if (!expression) return std::nullopt;
    return Box<IRExpr>(lower(**expression));
  }
  IRExpr lower_graph_arg(const ql::Expression& expression) {
    if (const auto kind = kind_of(expression)) {
      const std::string& name = *var_name(expression);
      if (*kind == VarKind::Node) return IRExpr::RuntimeNodeRef{name};
      return IRExpr::RuntimeEdgeRef{name};
    }
    return lower(expression);
  }
  const WriteScope& scope() const { return scope_; }
  // The kind of a bare variable the scope knows; none otherwise.
  std::optional<VarKind> kind_of(const ql::Expression& e) const {
    const std::string* name = var_name(e);
    return name != nullptr ? scope_.kind_of(*name) : std::nullopt;
  }

 private:
  IRExpr lower_node(const ql::Expression& whole);
  IRExpr lower_function(const ql::FunctionE& call, const ql::Expression& whole);
  IRExpr lower_general(const ql::GeneralExpr& general, const ql::Expression& whole);
  IRExpr lower_case(const ql::CaseExpr& case_expr);

  const WriteScope& scope_;
  std::size_t depth_ = 0;
};

// ---- the function table -------------------------------------------------------------

namespace builders = call_builders;

IRExpr lower_id(WriteExprLowerer& self, const Args& args, const ql::Expression&) {
  const std::string* name = var_name(args[0]);
  if (name == nullptr) throw invalid_query("id() arg must be a variable");
  const auto kind = self.kind_of(args[0]);
  if (!kind) throw invalid_query("id() expects a graph variable, got '" + *name + "'");
  return make_graph_id_expr(*name, *kind == VarKind::Edge);
}

IRExpr lower_type(WriteExprLowerer& self, const Args& args, const ql::Expression&) {
  if (const auto kind = self.kind_of(args[0])) {
    if (*kind == VarKind::Node) throw invalid_query("type() expects a relationship variable");
    return IRExpr::Graph{GraphSelector::EdgeType{*var_name(args[0])}};
  }
  return IRExpr::Type{self.lower(args[0])};
}

IRExpr lower_labels(WriteExprLowerer& self, const Args& args, const ql::Expression&) {
  if (const auto kind = self.kind_of(args[0])) {
    if (*kind == VarKind::Edge) throw invalid_query("labels() expects a node variable");
    return IRExpr::Graph{GraphSelector::Labels{*var_name(args[0])}};
  }
  return IRExpr::Labels{self.lower(args[0])};
}

IRExpr lower_keys(WriteExprLowerer& self, const Args& args, const ql::Expression&) {
  if (const auto kind = self.kind_of(args[0])) {
    return IRExpr::Graph{GraphSelector::Keys{*kind, *var_name(args[0])}};
  }
  return IRExpr::Keys{self.lower(args[0])};
}

IRExpr lower_properties(WriteExprLowerer& self, const Args& args, const ql::Expression&) {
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

IRExpr lower_size(WriteExprLowerer& self, const Args& args, const ql::Expression&) {
  const VarClassifier classify = [&self](const std::string& name) { return self.scope().kind_of(name); };
  if (std::optional<IRExpr> count = pattern_comprehension_size(args[0], classify)) return std::move(*count);
  return IRExpr::Size{self.lower(args[0])};
}

// The last argument is lowered first, so its failure is the one reported.
IRExpr lower_coalesce_last_first(WriteExprLowerer& self, const Args& args, const ql::Expression&) {
  std::vector<IRExpr> lowered;
  lowered.reserve(args.size());
  for (auto arg = args.rbegin(); arg != args.rend(); ++arg) lowered.push_back(self.lower(*arg));
  std::reverse(lowered.begin(), lowered.end());
  return lower_coalesce(std::move(lowered));
}

constexpr std::string_view kCoalesceCount = "coalesce() expects at least 1 argument";

constexpr CallEntry<WriteExprLowerer> kWriteCalls[] = {
    {"coalesce", 1, kAnyArgCount, kCoalesceCount, lower_coalesce_last_first},
    {"ifnull", 1, kAnyArgCount, kCoalesceCount, lower_coalesce_last_first},
    {"id", 1, 1, "id() expects exactly 1 argument", lower_id},
    {"type", 1, 1, "type() expects exactly 1 argument", lower_type},
    {"labels", 1, 1, "labels() expects exactly 1 argument", lower_labels},
    {"nodes", 1, 1, "nodes() expects exactly 1 argument", builders::unary<IRExpr::PathNodes>},
    {"relationships", 1, 1, "relationships() expects exactly 1 argument", builders::unary<IRExpr::PathRels>},
    {"keys", 1, 1, "keys() expects exactly 1 argument", lower_keys},
    {"properties", 1, 1, "properties() expects exactly 1 argument", lower_properties},
    {"size", 1, 1, "size() expects exactly 1 argument", lower_size},
    {"startnode", 1, 1, "startNode() expects exactly 1 argument",
     builders::end_node<ScalarFunction::StartNode, WriteExprLowerer>},
    {"endnode", 1, 1, "endNode() expects exactly 1 argument",
     builders::end_node<ScalarFunction::EndNode, WriteExprLowerer>},
};

// ---- the recursive pass ---------------------------------------------------------------

const ql::Expression& strip_aliases(const ql::Expression& expression) {
  const ql::Expression* e = &expression;
  while (const auto* alias = std::get_if<ql::Alias>(&e->node)) e = &*alias->expr;
  return *e;
}

IRExpr WriteExprLowerer::lower(const ql::Expression& expression) {
  DepthGuard guard(depth_, ErrorKind::InvalidQuery);
  return lower_node(strip_aliases(expression));
}

IRExpr WriteExprLowerer::lower_node(const ql::Expression& whole) {
  const auto unsupported = [&whole]() -> IRExpr { throw invalid_query(unsupported_write_message(whole)); };
  const auto binary = [&](IRBinOp op, const auto& e) -> IRExpr {
    if (!e.right) return unsupported();
    IRExpr left = lower(*e.left);
    return IRExpr::Binary{op, std::move(left), lower(**e.right)};
  };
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
            return IRExpr::ListComprehension{name, std::move(source), std::move(condition), std::move(transform)};
          },
          [&](const Box<ql::PatternComprehension>&) { return unsupported(); },
          [&](const ql::CaseExpr& c) { return lower_case(c); },
          [&](const ql::Alias& a) { return lower(*a.expr); },
          [&](const ql::ComparisonExpr& e) -> IRExpr {
            if (e.op == ql::ComparisonOp::IsNull) return IRExpr::IsNull{lower(*e.left)};
            if (e.op == ql::ComparisonOp::IsNotNull) return IRExpr::IsNotNull{lower(*e.left)};
            return binary(comparison_ir_op(e.op), e);
          },
          [&](const ql::BooleanExpr& e) -> IRExpr {
            if (e.op == ql::BooleanOp::Not) {
              return IRExpr::Binary{IRBinOp::Xor, lower(*e.left), IRExpr(IRExpr::Const{ql::PrimV(true)})};
            }
            return binary(boolean_ir_op(e.op), e);
          },
          [&](const ql::ArithmeticExpr& e) -> IRExpr {
            if (e.op == ql::ArithmeticOp::Neg) {
              return IRExpr::Binary{IRBinOp::Sub, IRExpr(IRExpr::Const{ql::PrimV(std::int64_t{0})}), lower(*e.left)};
            }
            return binary(arithmetic_ir_op(e.op), e);
          },
          [&](const ql::VarE& v) -> IRExpr { return IRExpr::Var{v.name}; },
          [&](const ql::FunctionE& call) { return lower_function(call, whole); },
          [&](const ql::GeneralExpr& general) { return lower_general(general, whole); },
          [&](const ql::ParameterE&) { return unsupported(); },
          [&](const ql::ArithFoldError&) { return unsupported(); },
          [&](const ql::MapE& map) -> IRExpr {
            IRExpr::Map out;
            out.entries.reserve(map.entries.size());
            for (const auto& entry : map.entries) out.entries.emplace_back(entry.key, lower(entry.value));
            return out;
          },
          [&](const ql::PatternPredicate&) { return unsupported(); },
          [&](const Box<ql::ExistentialBody>&) { return unsupported(); },
      },
      whole.node);
}

IRExpr WriteExprLowerer::lower_function(const ql::FunctionE& call, const ql::Expression& whole) {
  const auto lower_arg = [this](const ql::Expression& arg) { return lower(arg); };
  if (auto temporal = lower_temporal_expr(whole, fold_arith, lower_arg)) return std::move(*temporal);
  if (call.distinct) throw invalid_query(unsupported_write_message(whole));
  const CallEntry<WriteExprLowerer>* entry = find_call(kWriteCalls, call.name);
  if (entry != nullptr) {
    if (!call_count_fits(*entry, call.args.size())) throw call_count_error(*entry, call.args.size());
    return build_call(*entry, *this, call.args, whole, depth_);
  }
  if (auto value = lower_value_call(*this, call, whole, depth_)) return std::move(*value);
  throw invalid_query("Unsupported function in SET expression: " + call.name);
}

IRExpr WriteExprLowerer::lower_general(const ql::GeneralExpr& general, const ql::Expression& whole) {
  return std::visit(
      types::Overload{
          [&](const ql::PropertyAccess& access) -> IRExpr {
            const std::string* key = property_key_name(access);
            if (key == nullptr) throw invalid_query("property access rhs must be Var or String");
            if (const std::string* base = var_name(*access.base)) {
              if (const auto kind = scope_.kind_of(*base)) {
                return IRExpr::Graph{GraphSelector::Prop{*kind, *base, *key}};
              }
              return row_field_expr<SymbolicVar>(*base, *key);
            }
            return make_property_access(lower(*access.base), *key);
          },
          [&](const ql::ListAccess& access) -> IRExpr {
            if (const auto kind = kind_of(*access.list)) {
              IRExpr id = make_graph_id_expr(*var_name(*access.list), *kind == VarKind::Edge);
              return IRExpr::DynamicPropertyAccessExpr{std::move(id), lower(*access.index)};
            }
            IRExpr list = lower(*access.list);
            return IRExpr::ListAccess{std::move(list), lower(*access.index)};
          },
          [&](const ql::ListSlice& slice) -> IRExpr {
            IRExpr list = lower(*slice.list);
            auto start = lower_opt(slice.range.start);
            return IRExpr::ListSlice{std::move(list), std::move(start), lower_opt(slice.range.end)};
          },
          [&](const auto&) -> IRExpr { throw invalid_query(unsupported_write_message(whole)); },
      },
      general);
}

IRExpr WriteExprLowerer::lower_case(const ql::CaseExpr& case_expr) {
  return lower_case_expr(case_expr, [this](const ql::Expression& e) { return lower(e); });
}

}  // namespace write_lowering

IRExpr lower_write_expr(const ql::Expression& expression, const WriteScope& scope) {
  return write_lowering::WriteExprLowerer(scope).lower(expression);
}

std::optional<Box<IRExpr>> lower_write_opt(const std::optional<Box<ql::Expression>>& expression,
                                           const WriteScope& scope) {
  return write_lowering::WriteExprLowerer(scope).lower_opt(expression);
}

IRExpr lower_write_graph_arg(const ql::Expression& expression, const WriteScope& scope) {
  return write_lowering::WriteExprLowerer(scope).lower_graph_arg(expression);
}

std::string unsupported_write_message(const ql::Expression& expression) {
  return "Unsupported expression in SET: " + ql::debug_expression_excerpt(expression);
}

}  // namespace zarn::engine::ir
