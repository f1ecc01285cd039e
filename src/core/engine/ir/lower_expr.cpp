#include "core/engine/ir/lower_expr.h"

#include "core/engine/ir/arith_folding.h"
#include "core/engine/ir/expr_lowerer.h"
#include "core/engine/ir/internal_names.h"
#include "core/engine/ir/ir_walk.h"
#include "core/engine/ir/lower_case_expr.h"
#include "core/engine/ir/lower_temporal.h"
#include "core/engine/ir/row_fields.h"
#include "core/engine/ir/syntax_operators.h"
#include "ql/ast/debug_text.h"
#include "types/overload.h"

namespace zarn::engine::ir {

namespace {

using types::Overload;

IRExpr const_expr(ql::PrimV value) { return IRExpr::Const{std::move(value)}; }

// The operand of a one-operand call named `name` (given in lower case,
// written in any ASCII case), not DISTINCT; null for anything else.
const ql::Expression* single_arg_call(const ql::Expression& e, std::string_view name) {
  const auto* call = std::get_if<ql::FunctionE>(&e.node);
  if (call == nullptr || call->distinct || call->args.size() != 1 || !ascii_iequals(call->name, name)) {
    return nullptr;
  }
  return &call->args.front();
}

void rewrite_row_value_in_place(IRExpr& expr, const std::string& name, std::size_t& depth) {
  DepthGuard guard(depth, ErrorKind::Internal);
  if (const auto* var = expr.get_if<IRExpr::Var>(); var != nullptr && var->var == name) {
    expr = IRExpr::RowField{name, std::string(kWholeRowField)};
    return;
  }
  if (auto* inner = expr.get_if<IRExpr::ListComprehension>(); inner != nullptr && inner->iterator_alias == name) {
    rewrite_row_value_in_place(*inner->source, name, depth);  // the inner name shadows ours
    return;
  }
  for_each_child(expr, [&](IRExpr& child) { rewrite_row_value_in_place(child, name, depth); });
}

}  // namespace

// ---- public operations ------------------------------------------------------------

IRExpr lower_expr(const ql::Expression& expression, const VarScopes& scopes) {
  return ExprLowerer(scopes).lower(expression);
}

std::optional<Box<IRExpr>> lower_expr_opt(const std::optional<Box<ql::Expression>>& expression,
                                          const VarScopes& scopes) {
  return ExprLowerer(scopes).lower_opt(expression);
}

IRExpr lower_expr_graph_arg(const ql::Expression& expression, const VarScopes& scopes) {
  return ExprLowerer(scopes).lower_graph_arg(expression);
}

std::string unsupported_expression_message(const ql::Expression& expression) {
  return "Unsupported expression in WITH/RETURN projection or WHERE: " + ql::debug_expression_excerpt(expression);
}

IRExpr make_property_access(IRExpr base, std::string key) {
  if (const auto* var = base.get_if<IRExpr::Var>()) return row_field_expr<SymbolicVar>(var->var, std::move(key));
  if (const auto* row = base.get_if<IRExpr::RowField>()) {
    // A map key named "value" is real data, not the element placeholder.
    if (is_whole_row_field(row->field)) return row_field_expr<SymbolicVar>(row->alias, std::move(key));
  }
  return IRExpr::DynamicPropertyAccess{std::move(base), std::move(key)};
}

IRExpr make_graph_id_expr(const std::string& name, bool is_edge) {
  if (is_edge) return IRExpr::Graph{GraphSelector::EdgeId{name}};
  return IRExpr::Graph{GraphSelector::NodeId{name}};
}

IRExpr rewrite_var_as_row_value(const IRExpr& expr, const std::string& name) {
  IRExpr copy = expr;
  std::size_t depth = 0;
  rewrite_row_value_in_place(copy, name, depth);
  return copy;
}

// ---- the recursive pass ---------------------------------------------------------------

IRExpr ExprLowerer::lower(const ql::Expression& expression) {
  DepthGuard guard(depth_, ErrorKind::InvalidQuery);
  if (const auto* comprehension = std::get_if<ql::ListComprehension>(&expression.node)) {
    if (auto idiom = key_value_idiom(*comprehension)) return std::move(*idiom);
  }
  return lower_node(expression);
}

std::optional<Box<IRExpr>> ExprLowerer::lower_opt(const std::optional<Box<ql::Expression>>& expression) {
  if (!expression) return std::nullopt;
  return Box<IRExpr>(lower(**expression));
}

IRExpr ExprLowerer::lower_graph_arg(const ql::Expression& expression) {
  if (const std::string* name = var_name(expression)) {
    if (const auto kind = scopes_.kind_of(*name)) {
      if (*kind == VarKind::Node) return IRExpr::RuntimeNodeRef{*name};
      return IRExpr::RuntimeEdgeRef{*name};
    }
  }
  return lower(expression);
}

std::optional<VarKind> ExprLowerer::kind_of(const ql::Expression& e) const {
  const std::string* name = var_name(e);
  return name != nullptr ? scopes_.kind_of(*name) : std::nullopt;
}

IRExpr ExprLowerer::lower_node(const ql::Expression& whole) {
  const auto unsupported = [&whole]() -> IRExpr { throw invalid_query(unsupported_expression_message(whole)); };
  // Both operands of a two-operand form, the left one first.
  const auto binary = [&](IRBinOp op, const auto& e) -> IRExpr {
    if (!e.right) return unsupported();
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
            const auto kind = scopes_.kind_of(v.name);
            if (!kind) return IRExpr::Var{v.name};
            if (*kind == VarKind::Node) return IRExpr::RuntimeNodeRef{v.name};
            return IRExpr::RuntimeEdgeRef{v.name};
          },
          [&](const ql::FunctionE& call) -> IRExpr {
            // Temporal calls come first: a constant one folds, any other
            // becomes a constructor evaluated per row.
            const auto lower_arg = [this](const ql::Expression& arg) { return lower(arg); };
            if (auto temporal = lower_temporal_expr(whole, fold_arith, lower_arg)) return std::move(*temporal);
            return lower_function(call, whole);
          },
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

IRExpr ExprLowerer::lower_general(const ql::GeneralExpr& general, const ql::Expression& whole) {
  return std::visit(
      Overload{
          [&](const ql::PropertyAccess& access) { return lower_property_access(access); },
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
          [&](const ql::AddLabels& labels) { return lower_label_predicate(labels); },
          [&](const auto&) -> IRExpr { throw invalid_query(unsupported_expression_message(whole)); },
      },
      general);
}

IRExpr ExprLowerer::lower_property_access(const ql::PropertyAccess& access) {
  std::string key;
  if (const std::string* name = var_name(*access.key)) {
    key = *name;
  } else if (const auto* literal = std::get_if<ql::PrimV>(&access.key->node);
             literal != nullptr && std::holds_alternative<std::string>(*literal)) {
    key = std::get<std::string>(*literal);
  } else {
    throw invalid_query("property access rhs must be Var or String");
  }

  for (const auto& [call_name, is_start] : {std::pair{"startnode", true}, std::pair{"endnode", false}}) {
    const ql::Expression* arg = single_arg_call(*access.base, call_name);
    if (arg != nullptr && kind_of(*arg) == VarKind::Edge) {
      if (is_start) return IRExpr::Graph{GraphSelector::StartNodeProp{*var_name(*arg), std::move(key)}};
      return IRExpr::Graph{GraphSelector::EndNodeProp{*var_name(*arg), std::move(key)}};
    }
  }

  const std::string* base_name = var_name(*access.base);
  if (const auto* alias = std::get_if<ql::Alias>(&access.base->node)) base_name = &alias->name;
  if (base_name != nullptr) {
    if (const auto kind = scopes_.kind_of(*base_name)) {
      return IRExpr::Graph{GraphSelector::Prop{*kind, *base_name, std::move(key)}};
    }
    return row_field_expr<SymbolicVar>(*base_name, std::move(key));
  }
  return make_property_access(lower(*access.base), std::move(key));
}

IRExpr ExprLowerer::lower_label_predicate(const ql::AddLabels& labels) {
  const std::string* name = var_name(*labels.target);
  if (name == nullptr) {
    throw invalid_query("label predicate lhs must be a variable, got " + ql::debug_expression_excerpt(*labels.target));
  }
  const auto kind = scopes_.kind_of(*name);
  if (!kind) throw invalid_query("label predicate requires a graph variable, got '" + *name + "'");
  if (*kind == VarKind::Edge) {
    throw invalid_query("label predicate requires a node variable, got relationship '" + *name + "'");
  }
  if (labels.labels.empty()) throw invalid_query("label predicate requires at least one label");
  DepthGuard chain(depth_, ErrorKind::InvalidQuery, labels.labels.size());
  const auto has_label = [&](const std::string& label) -> IRExpr {
    return IRExpr::Graph{GraphSelector::HasLabel{*name, label}};
  };
  IRExpr result = has_label(labels.labels.front());
  for (std::size_t i = 1; i < labels.labels.size(); ++i) {
    result = IRExpr::Binary{IRBinOp::And, std::move(result), has_label(labels.labels[i])};
  }
  return result;
}

IRExpr ExprLowerer::lower_list_comprehension(const ql::ListComprehension& comprehension) {
  const std::string& name = comprehension.iterator.var;
  IRExpr source = lower(*comprehension.iterator.expression);
  std::optional<Box<IRExpr>> condition;
  if (comprehension.condition) {
    condition.emplace(rewrite_var_as_row_value(lower(**comprehension.condition), name));
  }
  std::optional<Box<IRExpr>> transform;
  if (comprehension.transform) {
    transform.emplace(rewrite_var_as_row_value(lower(**comprehension.transform), name));
  }
  return IRExpr::ListComprehension{name, std::move(source), std::move(condition), std::move(transform)};
}

IRExpr ExprLowerer::lower_case(const ql::CaseExpr& case_expr) {
  return lower_case_expr(case_expr, [this](const ql::Expression& e) { return lower(e); });
}

// [k IN keys(n) | k + '->' + n[k]] over a graph variable n reads every
// property as "key->value" text at once.
std::optional<IRExpr> ExprLowerer::key_value_idiom(const ql::ListComprehension& c) const {
  if (c.condition || !c.transform) return std::nullopt;
  const ql::Expression* keys_arg = single_arg_call(*c.iterator.expression, "keys");
  if (keys_arg == nullptr) return std::nullopt;
  const std::string* n = var_name(*keys_arg);
  const auto kind = kind_of(*keys_arg);
  if (!kind) return std::nullopt;
  const std::string& k = c.iterator.var;

  const auto is_var = [](const ql::Expression& e, const std::string& name) {
    const std::string* found = var_name(e);
    return found != nullptr && *found == name;
  };
  const auto* outer = std::get_if<ql::ArithmeticExpr>(&(*c.transform)->node);
  if (outer == nullptr || outer->op != ql::ArithmeticOp::Plus || !outer->right) return std::nullopt;
  const auto* inner = std::get_if<ql::ArithmeticExpr>(&outer->left->node);
  if (inner == nullptr || inner->op != ql::ArithmeticOp::Plus || !inner->right) return std::nullopt;
  const auto* arrow = std::get_if<ql::PrimV>(&(*inner->right)->node);
  if (!is_var(*inner->left, k) || arrow == nullptr || *arrow != ql::PrimV(std::string("->"))) {
    return std::nullopt;
  }
  const auto* general = std::get_if<ql::GeneralExpr>(&(*outer->right)->node);
  const auto* access = general != nullptr ? std::get_if<ql::ListAccess>(general) : nullptr;
  if (access == nullptr || !is_var(*access->list, *n) || !is_var(*access->index, k)) return std::nullopt;
  return IRExpr(IRExpr::Graph{GraphSelector::KeyValueStrings{*kind, *n}});
}

// ---- small builders ---------------------------------------------------------------------

IRExpr make_tail_slice(IRExpr x) {
  return IRExpr::ListSlice{std::move(x), Box<IRExpr>(const_expr(ql::PrimV(std::int64_t{1}))), std::nullopt};
}

IRExpr lower_coalesce(std::vector<IRExpr> args) {
  if (args.empty()) throw invalid_query("coalesce() expects at least 1 argument");
  IRExpr result = std::move(args.back());
  for (std::size_t i = args.size() - 1; i-- > 0;) {
    result = IRExpr::IfNull{std::move(args[i]), std::move(result)};
  }
  return result;
}

}  // namespace zarn::engine::ir
