#include "core/engine/ir/lower_return_expr.h"

#include "core/engine/ir/arith_folding.h"
#include "core/engine/ir/value_calls.h"
#include "core/engine/ir/column_text.h"
#include "core/engine/ir/internal_names.h"
#include "core/engine/ir/ir_depth.h"
#include "core/engine/ir/key_value_idiom.h"
#include "core/engine/ir/lower_case_expr.h"
#include "core/engine/ir/lower_expr.h"
#include "core/engine/ir/lower_temporal.h"
#include "core/engine/ir/pattern_predicate.h"
#include "core/engine/ir/row_fields.h"
#include "core/engine/ir/syntax_operators.h"
#include "ql/ast/debug_text.h"
#include "types/overload.h"

namespace zarn::engine::ir {

namespace return_expr_lowering {

using types::Overload;
using Args = std::vector<ql::Expression>;

IRExpr const_expr(ql::PrimV value) { return IRExpr::Const{std::move(value)}; }

[[noreturn]] void refuse_unsupported(const ql::Expression& whole) {
  throw invalid_query("Unsupported builtin scalar expression in RETURN/WITH: " + ql::debug_expression_excerpt(whole));
}

class ReturnExprLowerer {
 public:
  explicit ReturnExprLowerer(const ReturnScopes& scopes) : scopes_(scopes) {}

  IRExpr lower(const ql::Expression& expr) {
    DepthGuard guard(depth_, ErrorKind::InvalidQuery);
    if (const auto* comprehension = std::get_if<ql::ListComprehension>(&expr.node)) {
      if (auto idiom = key_value_idiom(*comprehension)) return std::move(*idiom);
    }
    const auto lower_arg = [this](const ql::Expression& arg) { return lower(arg); };
    if (auto temporal = lower_temporal_expr(expr, fold_arith, lower_arg)) return std::move(*temporal);
    return lower_node(expr);
  }

  IRExpr lower_operand(const ql::Expression& expr) {
    if (const std::string* name = var_name(expr)) {
      if (scopes_.nodes.contains(*name)) return IRExpr::RuntimeNodeRef{*name};
      if (scopes_.edges.contains(*name)) return IRExpr::RuntimeEdgeRef{*name};
      if (scopes_.paths.contains(*name)) return IRExpr::RuntimePathRef{*name};
    }
    return lower(expr);
  }

  std::optional<Box<IRExpr>> lower_opt(const std::optional<Box<ql::Expression>>& expr) {
    if (!expr) return std::nullopt;
    return Box<IRExpr>(lower(**expr));
  }

  std::optional<VarKind> kind_of(const std::string& name) const {
    return var_kind_of(scopes_.nodes, scopes_.edges, name);
  }
  std::optional<VarKind> kind_of(const ql::Expression& expr) const {
    const std::string* name = var_name(expr);
    return name != nullptr ? kind_of(*name) : std::nullopt;
  }
  IRExpr lower_graph_arg(const ql::Expression& expr) { return lower_operand(expr); }
  bool is_path(const std::string& name) const { return scopes_.paths.contains(name); }

  // The lower-case name of a call the table below knows; the whole call for messages.
  IRExpr lower_call(const ql::FunctionE& call, const ql::Expression& whole);

 private:
  IRExpr lower_node(const ql::Expression& whole) {
    const auto binary = [&](IRBinOp op, const auto& e) -> IRExpr {
      if (!e.right) refuse_unsupported(whole);
      IRExpr left = lower(*e.left);
      return IRExpr::Binary{op, std::move(left), lower(**e.right)};
    };
    return std::visit(
        Overload{
            [&](const ql::StringOpExpr& e) { return binary(IRBinOp::Concat, e); },
            [&](const ql::ListOpExpr& e) { return binary(IRBinOp::Concat, e); },
            [&](const ql::PrimV& v) { return const_expr(v); },
            [&](const ql::ListV& list) -> IRExpr {
              IRExpr::List out;
              out.items.reserve(list.elements.size());
              for (const auto& element : list.elements) out.items.emplace_back(lower(element));
              return out;
            },
            [&](const ql::ListComprehension& c) { return lower_list_comprehension(c); },
            [&](const ql::CaseExpr& c) { return lower_case(c); },
            [&](const ql::Alias& a) { return lower(*a.expr); },
            [&](const ql::ComparisonExpr& e) -> IRExpr {
              if (e.op == ql::ComparisonOp::IsNull) return IRExpr::IsNull{lower(*e.left)};
              if (e.op == ql::ComparisonOp::IsNotNull) return IRExpr::IsNotNull{lower(*e.left)};
              return binary(comparison_ir_op(e.op), e);
            },
            [&](const ql::BooleanExpr& e) -> IRExpr {
              if (e.op == ql::BooleanOp::Not) {
                return IRExpr::Binary{IRBinOp::Xor, lower(*e.left), const_expr(ql::PrimV(true))};
              }
              return binary(boolean_ir_op(e.op), e);
            },
            [&](const ql::ArithmeticExpr& e) -> IRExpr {
              if (e.op == ql::ArithmeticOp::Neg) {
                return IRExpr::Binary{IRBinOp::Sub, const_expr(ql::PrimV(std::int64_t{0})), lower(*e.left)};
              }
              return binary(arithmetic_ir_op(e.op), e);
            },
            [&](const ql::VarE& v) -> IRExpr {
              const auto kind = kind_of(v.name);
              if (!kind) return IRExpr::Var{v.name};
              if (*kind == VarKind::Node) return IRExpr::RuntimeNodeRef{v.name};
              return IRExpr::RuntimeEdgeRef{v.name};
            },
            [&](const ql::FunctionE& call) { return lower_call(call, whole); },
            [&](const ql::GeneralExpr& general) { return lower_general(general, whole); },
            [&](const ql::MapE& map) -> IRExpr {
              IRExpr::Map out;
              out.entries.reserve(map.entries.size());
              for (const auto& entry : map.entries) out.entries.emplace_back(entry.key, lower(entry.value));
              return out;
            },
            [&](const auto&) -> IRExpr { refuse_unsupported(whole); },
        },
        whole.node);
  }

  IRExpr lower_general(const ql::GeneralExpr& general, const ql::Expression& whole) {
    return std::visit(
        Overload{
            [&](const ql::PropertyAccess& access) { return lower_property_access(access); },
            [&](const ql::ListAccess& access) -> IRExpr {
              if (const std::string* base = var_name(*access.list)) {
                if (const auto kind = kind_of(*base)) {
                  IRExpr id = make_graph_id_expr(*base, *kind == VarKind::Edge);
                  return IRExpr::DynamicPropertyAccessExpr{std::move(id), lower(*access.index)};
                }
              }
              IRExpr list = lower(*access.list);
              return IRExpr::ListAccess{std::move(list), lower(*access.index)};
            },
            [&](const ql::ListSlice& slice) -> IRExpr {
              IRExpr list = lower(*slice.list);
              auto start = lower_opt(slice.range.start);
              return IRExpr::ListSlice{std::move(list), std::move(start), lower_opt(slice.range.end)};
            },
            [&](const ql::AddLabels& labels) { return lower_label_test(labels); },
            [&](const auto&) -> IRExpr { refuse_unsupported(whole); },
        },
        general);
  }

  IRExpr lower_property_access(const ql::PropertyAccess& access) {
    const std::string* key = property_key_of(*access.key);
    if (key != nullptr) {
      if (const auto* call = std::get_if<ql::FunctionE>(&access.base->node);
          call != nullptr && !call->distinct && call->args.size() == 1) {
        const std::string* rel = var_name(call->args.front());
        if (rel != nullptr && scopes_.edges.contains(*rel)) {
          if (ascii_iequals(call->name, "startnode")) return IRExpr::Graph{GraphSelector::StartNodeProp{*rel, *key}};
          if (ascii_iequals(call->name, "endnode")) return IRExpr::Graph{GraphSelector::EndNodeProp{*rel, *key}};
        }
      }
    }
    if (key == nullptr) {
      throw invalid_query("property access rhs must be Var or String, got " + ql::debug_expression_excerpt(*access.key));
    }
    if (const std::string* base = var_name(*access.base)) {
      if (const auto kind = kind_of(*base)) return IRExpr::Graph{GraphSelector::Prop{*kind, *base, *key}};
      return row_field_expr<SymbolicVar>(*base, *key);
    }
    return make_property_access(lower(*access.base), *key);
  }

  IRExpr lower_label_test(const ql::AddLabels& labels) {
    const std::string* name = var_name(*labels.target);
    if (name == nullptr) {
      throw invalid_query("label predicate lhs must be a variable, got " + ql::debug_expression_excerpt(*labels.target));
    }
    const auto kind = kind_of(*name);
    if (!kind) throw invalid_query("label predicate requires a graph variable, got '" + *name + "'");
    if (*kind == VarKind::Edge) throw invalid_query("label predicate requires a node variable, got '" + *name + "'");
    if (labels.labels.empty()) throw invalid_query("label predicate requires at least one label");
    DepthGuard chain(depth_, ErrorKind::InvalidQuery, labels.labels.size());
    IRExpr result = IRExpr::Graph{GraphSelector::HasLabel{*name, labels.labels.front()}};
    for (std::size_t i = 1; i < labels.labels.size(); ++i) {
      result = IRExpr::Binary{IRBinOp::And, std::move(result),
                              IRExpr(IRExpr::Graph{GraphSelector::HasLabel{*name, labels.labels[i]}})};
    }
    return result;
  }

  IRExpr lower_list_comprehension(const ql::ListComprehension& c) {
    const std::string& name = c.iterator.var;
    IRExpr source = lower(*c.iterator.expression);
    std::optional<Box<IRExpr>> condition;
    if (c.condition) condition.emplace(rewrite_var_as_row_value(lower(**c.condition), name));
    std::optional<Box<IRExpr>> transform;
    if (c.transform) transform.emplace(rewrite_var_as_row_value(lower(**c.transform), name));
    return IRExpr::ListComprehension{name, std::move(source), std::move(condition), std::move(transform)};
  }

  IRExpr lower_case(const ql::CaseExpr& case_expr) {
    return lower_case_expr(case_expr, [this](const ql::Expression& e) { return lower(e); });
  }

  // [k IN keys(v) | k + '->' + v[k]] over a graph variable v.
  std::optional<IRExpr> key_value_idiom(const ql::ListComprehension& c) const {
    if (c.condition || !c.transform) return std::nullopt;
    const auto* call = std::get_if<ql::FunctionE>(&c.iterator.expression->node);
    if (call == nullptr || call->distinct || call->args.size() != 1 || !ascii_iequals(call->name, "keys")) {
      return std::nullopt;
    }
    const std::string* map_var = var_name(call->args.front());
    if (map_var == nullptr) return std::nullopt;
    const auto kind = kind_of(*map_var);
    if (!kind || !match_key_value_idiom(**c.transform, c.iterator.var, *map_var)) return std::nullopt;
    return IRExpr(IRExpr::Graph{GraphSelector::KeyValueStrings{*kind, *map_var}});
  }

  const ReturnScopes& scopes_;
  std::size_t depth_ = 0;
};

// ---- the function table ------------------------------------------------------------------

namespace builders = call_builders;

IRExpr lower_coalesce_args(ReturnExprLowerer& self, const Args& args, const ql::Expression&) {
  if (args.empty()) return const_expr(ql::NullV{});
  std::vector<IRExpr> lowered;
  lowered.reserve(args.size());
  for (const auto& arg : args) lowered.push_back(self.lower(arg));
  return lower_coalesce(std::move(lowered));
}

IRExpr lower_size(ReturnExprLowerer& self, const Args& args, const ql::Expression&) {
  const VarClassifier classify = [&self](const std::string& name) { return self.kind_of(name); };
  if (std::optional<IRExpr> count = pattern_comprehension_size(args[0], classify)) return std::move(*count);
  return IRExpr::Size{self.lower(args[0])};
}

IRExpr lower_id(ReturnExprLowerer& self, const Args& args, const ql::Expression&) {
  const std::string* name = var_name(args[0]);
  if (name == nullptr) throw invalid_query("id() arg must be a variable, got " + ql::debug_expression_excerpt(args[0]));
  const auto kind = self.kind_of(*name);
  if (!kind) throw invalid_query("id() requires a graph variable, got '" + *name + "'");
  return make_graph_id_expr(*name, *kind == VarKind::Edge);
}

IRExpr lower_type(ReturnExprLowerer& self, const Args& args, const ql::Expression&) {
  const std::string* name = var_name(args[0]);
  if (name == nullptr) return IRExpr::Type{self.lower(args[0])};
  const auto kind = self.kind_of(*name);
  if (kind == VarKind::Node) throw invalid_query("type() requires a relationship variable, got node '" + *name + "'");
  if (kind == VarKind::Edge) return IRExpr::Graph{GraphSelector::EdgeType{*name}};
  if (self.is_path(*name)) throw invalid_query("type() requires a relationship variable, got path '" + *name + "'");
  return IRExpr::Type{IRExpr(IRExpr::Var{*name})};
}

IRExpr lower_labels(ReturnExprLowerer& self, const Args& args, const ql::Expression&) {
  const std::string* name = var_name(args[0]);
  if (name == nullptr) return IRExpr::Labels{self.lower(args[0])};
  const auto kind = self.kind_of(*name);
  if (kind == VarKind::Node) return IRExpr::Graph{GraphSelector::Labels{*name}};
  if (kind == VarKind::Edge) {
    throw invalid_query("labels() requires a node variable, got relationship '" + *name + "'");
  }
  if (self.is_path(*name)) throw invalid_query("labels() requires a node variable, got path '" + *name + "'");
  return IRExpr::Labels{IRExpr(IRExpr::Var{*name})};
}

IRExpr lower_keys(ReturnExprLowerer& self, const Args& args, const ql::Expression&) {
  if (const std::string* name = var_name(args[0])) {
    if (const auto kind = self.kind_of(*name)) return IRExpr::Graph{GraphSelector::Keys{*kind, *name}};
  }
  return IRExpr::Keys{self.lower(args[0])};
}

IRExpr lower_properties(ReturnExprLowerer& self, const Args& args, const ql::Expression&) {
  const ql::Expression& arg = args[0];
  const auto refuse = [&arg]() -> IRExpr {
    throw invalid_query("properties() expects a graph variable, map, or null, got " + ql::debug_expression_excerpt(arg));
  };
  if (const auto* literal = std::get_if<ql::PrimV>(&arg.node)) {
    return std::holds_alternative<ql::NullV>(*literal) ? const_expr(*literal) : refuse();
  }
  if (const std::string* name = var_name(arg)) {
    const auto kind = self.kind_of(*name);
    if (!kind) throw invalid_query("properties() requires a graph variable, got '" + *name + "'");
    return IRExpr::Graph{GraphSelector::Properties{*kind, *name}};
  }
  if (std::holds_alternative<ql::MapE>(arg.node)) return self.lower(arg);
  return refuse();
}

template <bool Nodes>
IRExpr lower_path_list(ReturnExprLowerer& self, const Args& args, const ql::Expression&) {
  if (const std::string* name = var_name(args[0]); name != nullptr && self.is_path(*name)) {
    if constexpr (Nodes) return IRExpr::Graph{GraphSelector::PathNodes{*name}};
    return IRExpr::Graph{GraphSelector::PathRels{*name}};
  }
  if constexpr (Nodes) return IRExpr::PathNodes{self.lower(args[0])};
  return IRExpr::PathRels{self.lower(args[0])};
}

// length(p) of a path variable reads the path; a node or relationship has
// no length; any other value (a string) takes the plain function.
IRExpr lower_length(ReturnExprLowerer& self, const Args& args, const ql::Expression&) {
  if (const std::string* name = var_name(args[0])) {
    if (self.is_path(*name)) return IRExpr::Graph{GraphSelector::PathLength{*name}};
    if (const auto kind = self.kind_of(*name)) {
      throw invalid_query(std::string("InvalidArgumentType: length() expects a path or a string, got ") +
                          (*kind == VarKind::Node ? "node '" : "relationship '") + *name + "'");
    }
  }
  return builders::scalar_call(self, ScalarFunction::Length, args);
}

constexpr CallEntry<ReturnExprLowerer> kReturnCalls[] = {
    {"coalesce", 0, kAnyArgCount, "", lower_coalesce_args},
    {"size", 1, 1, "size() expects 1 arg", lower_size},
    {"id", 1, 1, "id() expects 1 arg", lower_id},
    {"type", 1, 1, "type() expects 1 arg", lower_type},
    {"labels", 1, 1, "labels() expects 1 arg", lower_labels},
    {"keys", 1, 1, "keys() expects 1 arg", lower_keys},
    {"properties", 1, 1, "properties() expects 1 arg", lower_properties},
    {"nodes", 1, 1, "nodes() expects 1 arg", lower_path_list<true>},
    {"relationships", 1, 1, "relationships() expects 1 arg", lower_path_list<false>},
    {"length", 1, 1, "length() expects 1 arg", lower_length},
    {"startnode", 1, 1, "startNode() expects 1 arg", builders::end_node<ScalarFunction::StartNode, ReturnExprLowerer>},
    {"endnode", 1, 1, "endNode() expects 1 arg", builders::end_node<ScalarFunction::EndNode, ReturnExprLowerer>},
};

IRExpr ReturnExprLowerer::lower_call(const ql::FunctionE& call, const ql::Expression& whole) {
  if (call.distinct) refuse_unsupported(whole);
  const CallEntry<ReturnExprLowerer>* entry = find_call(kReturnCalls, call.name);
  if (entry == nullptr) {
    if (auto value = lower_value_call(*this, call, whole, depth_)) return std::move(*value);
    refuse_unsupported(whole);
  }
  const std::size_t count = call.args.size();
  if (!call_count_fits(*entry, count)) {
    throw invalid_query(std::string(entry->count_message) + ", got " + std::to_string(count));
  }
  return build_call(*entry, *this, call.args, whole, depth_);
}

}  // namespace return_expr_lowering

IRExpr lower_return_expr(const ql::Expression& expr, const ReturnScopes& scopes) {
  return return_expr_lowering::ReturnExprLowerer(scopes).lower(expr);
}

IRExpr lower_return_operand(const ql::Expression& expr, const ReturnScopes& scopes) {
  return return_expr_lowering::ReturnExprLowerer(scopes).lower_operand(expr);
}

std::optional<Box<IRExpr>> lower_opt_return_expr(const std::optional<Box<ql::Expression>>& expr,
                                                  const ReturnScopes& scopes) {
  return return_expr_lowering::ReturnExprLowerer(scopes).lower_opt(expr);
}

}  // namespace zarn::engine::ir
