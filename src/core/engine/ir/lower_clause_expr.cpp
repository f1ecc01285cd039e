#include "core/engine/ir/lower_clause_expr.h"

#include "core/engine/ir/arith_folding.h"
#include "core/engine/ir/value_calls.h"
#include "core/engine/ir/column_text.h"
#include "core/engine/ir/internal_names.h"
#include "core/engine/ir/ir_depth.h"
#include "core/engine/ir/lower_case_expr.h"
#include "core/engine/ir/lower_expr.h"
#include "core/engine/ir/lower_temporal.h"
#include "core/engine/ir/lower_where.h"
#include "core/engine/ir/pattern_predicate.h"
#include "core/engine/ir/row_fields.h"
#include "core/engine/ir/scope.h"
#include "core/engine/ir/syntax_operators.h"
#include "ql/ast/debug_text.h"
#include "types/overload.h"

namespace zarn::engine::ir {

namespace clause_expr_lowering {

using types::Overload;
using Args = std::vector<ql::Expression>;

IRExpr constant(ql::PrimV value) { return IRExpr::Const{std::move(value)}; }

// ---- SET values ---------------------------------------------------------------------------

[[noreturn]] void refuse_set_expr(const ql::Expression& whole) {
  throw invalid_query("Unsupported expression in SET: " + ql::debug_expression_excerpt(whole));
}

class HybridLowerer {
 public:
  explicit HybridLowerer(const HybridScope& scope) : scope_(scope) {}

  IRExpr lower(const ql::Expression& expr) {
    DepthGuard guard(depth_, ErrorKind::InvalidQuery);
    const auto lower_arg = [this](const ql::Expression& arg) { return lower(arg); };
    if (auto temporal = lower_temporal_expr(expr, fold_arith, lower_arg)) return std::move(*temporal);
    if (const auto access = match_property_access(expr)) {
      const auto& [var, key] = *access;
      if (const auto kind = scope_.graph_vars.kind_of(var)) return IRExpr::Graph{GraphSelector::Prop{*kind, var, key}};
      if (scope_.is_row_var(var)) return row_field_expr<SymbolicVar>(var, key);
      throw invalid_query("Unknown variable '" + var + "' in SET expression property access");
    }
    return lower_node(expr);
  }

  std::optional<Box<IRExpr>> lower_opt(const std::optional<Box<ql::Expression>>& expr) {
    if (!expr) return std::nullopt;
    return Box<IRExpr>(lower(**expr));
  }

  std::optional<VarKind> kind_of_name(const std::string& name) const { return scope_.graph_vars.kind_of(name); }
  std::optional<VarKind> kind_of(const ql::Expression& e) const {
    const std::string* name = var_name(e);
    return name != nullptr ? kind_of_name(*name) : std::nullopt;
  }
  IRExpr lower_graph_arg(const ql::Expression& e) {
    if (const auto kind = kind_of(e)) {
      if (*kind == VarKind::Node) return IRExpr::RuntimeNodeRef{*var_name(e)};
      return IRExpr::RuntimeEdgeRef{*var_name(e)};
    }
    return lower(e);
  }

  IRExpr lower_call(const ql::FunctionE& call, const ql::Expression& whole);

 private:
  IRExpr lower_node(const ql::Expression& whole) {
    const auto binary = [&](IRBinOp op, const auto& e) -> IRExpr {
      if (!e.right) refuse_set_expr(whole);
      IRExpr left = lower(*e.left);
      return IRExpr::Binary{op, std::move(left), lower(**e.right)};
    };
    return std::visit(
        Overload{
            [&](const ql::PrimV& v) { return constant(v); },
            [&](const ql::ListV& list) -> IRExpr {
              IRExpr::List out;
              out.items.reserve(list.elements.size());
              for (const auto& element : list.elements) out.items.emplace_back(lower(element));
              return out;
            },
            [&](const ql::MapE& map) -> IRExpr {
              IRExpr::Map out;
              out.entries.reserve(map.entries.size());
              for (const auto& entry : map.entries) out.entries.emplace_back(entry.key, lower(entry.value));
              return out;
            },
            [&](const ql::StringOpExpr& e) { return binary(IRBinOp::Concat, e); },
            [&](const ql::ListOpExpr& e) { return binary(IRBinOp::Concat, e); },
            [&](const ql::ComparisonExpr& e) -> IRExpr {
              if (e.op == ql::ComparisonOp::IsNull) return IRExpr::IsNull{lower(*e.left)};
              if (e.op == ql::ComparisonOp::IsNotNull) return IRExpr::IsNotNull{lower(*e.left)};
              return binary(comparison_ir_op(e.op), e);
            },
            [&](const ql::BooleanExpr& e) -> IRExpr {
              if (e.op == ql::BooleanOp::Not) return IRExpr::Binary{IRBinOp::Xor, lower(*e.left), constant(true)};
              return binary(boolean_ir_op(e.op), e);
            },
            [&](const ql::ArithmeticExpr& e) -> IRExpr {
              if (e.op == ql::ArithmeticOp::Neg) {
                return IRExpr::Binary{IRBinOp::Sub, constant(std::int64_t{0}), lower(*e.left)};
              }
              return binary(arithmetic_ir_op(e.op), e);
            },
            [&](const ql::CaseExpr& c) { return lower_case(c); },
            [&](const ql::VarE& v) -> IRExpr {
              if (scope_.graph_vars.kind_of(v.name)) {
                throw invalid_query("Bare graph variable '" + v.name +
                                    "' not allowed as scalar SET RHS (use a property or id())");
              }
              return IRExpr::Var{v.name};
            },
            [&](const ql::GeneralExpr& general) -> IRExpr {
              if (const auto* access = std::get_if<ql::ListAccess>(&general)) {
                if (const auto kind = kind_of(*access->list)) {
                  IRExpr id = make_graph_id_expr(*var_name(*access->list), *kind == VarKind::Edge);
                  return IRExpr::DynamicPropertyAccessExpr{std::move(id), lower(*access->index)};
                }
                IRExpr list = lower(*access->list);
                return IRExpr::ListAccess{std::move(list), lower(*access->index)};
              }
              if (const auto* slice = std::get_if<ql::ListSlice>(&general)) {
                IRExpr list = lower(*slice->list);
                auto start = lower_opt(slice->range.start);
                return IRExpr::ListSlice{std::move(list), std::move(start), lower_opt(slice->range.end)};
              }
              // A member of a value (r.k.m); n.k itself was matched above.
              if (const auto* access = std::get_if<ql::PropertyAccess>(&general)) {
                if (const std::string* key = property_key_name(*access)) {
                  return make_property_access(lower(*access->base), *key);
                }
              }
              refuse_set_expr(whole);
            },
            [&](const ql::FunctionE& call) { return lower_call(call, whole); },
            [&](const auto&) -> IRExpr { refuse_set_expr(whole); },
        },
        whole.node);
  }

  IRExpr lower_case(const ql::CaseExpr& case_expr) {
    return lower_case_expr(case_expr, [this](const ql::Expression& e) { return lower(e); });
  }

  const HybridScope& scope_;
  std::size_t depth_ = 0;
};

namespace builders = call_builders;

constexpr CallEntry<HybridLowerer> kHybridCalls[] = {
    {"coalesce", 1, kAnyArgCount, "coalesce() expects at least 1 argument", builders::coalesce<HybridLowerer>},
    {"size", 1, 1, "size() expects exactly 1 argument",
     [](HybridLowerer& self, const Args& args, const ql::Expression&) -> IRExpr {
       const VarClassifier classify = [&self](const std::string& name) { return self.kind_of_name(name); };
       if (std::optional<IRExpr> count = pattern_comprehension_size(args[0], classify)) return std::move(*count);
       return IRExpr::Size{self.lower(args[0])};
     }},
    {"id", 1, 1, "id() expects exactly 1 argument", builders::id<HybridLowerer>},
    {"type", 1, 1, "type() expects exactly 1 argument", builders::kind_call<VarKind::Edge, HybridLowerer>},
    {"labels", 1, 1, "labels() expects exactly 1 argument", builders::kind_call<VarKind::Node, HybridLowerer>},
    {"keys", 1, 1, "keys() expects exactly 1 argument", builders::keys<HybridLowerer>},
    {"properties", 1, 1, "properties() expects exactly 1 argument", builders::properties<HybridLowerer>},
    {"startnode", 1, 1, "startNode() expects exactly 1 argument",
     builders::end_node<ScalarFunction::StartNode, HybridLowerer>},
    {"endnode", 1, 1, "endNode() expects exactly 1 argument", builders::end_node<ScalarFunction::EndNode, HybridLowerer>},
};

IRExpr HybridLowerer::lower_call(const ql::FunctionE& call, const ql::Expression& whole) {
  if (call.distinct) refuse_set_expr(whole);
  const CallEntry<HybridLowerer>* entry = find_call(kHybridCalls, call.name);
  if (entry == nullptr) {
    if (auto value = lower_value_call(*this, call, whole, depth_)) return std::move(*value);
    refuse_set_expr(whole);
  }
  if (!call_count_fits(*entry, call.args.size())) throw call_count_error(*entry, call.args.size());
  return build_call(*entry, *this, call.args, whole, depth_);
}

// ---- dynamic CREATE / MERGE property values ------------------------------------------------

// Lowers into symbolic IR whose names are then placed in the row; the
// choice of a row value, node id or relationship id is made here.
class SimpleLowerer {
 public:
  SimpleLowerer(const NameSlots& rows, const NameSlots& nodes, const NameSlots& edges)
      : rows_(rows), nodes_(nodes), edges_(edges) {}

  IRExpr lower(const ql::Expression& expr) {
    DepthGuard guard(depth_, ErrorKind::InvalidQuery);
    if (auto folded = fold_arith(expr)) return constant(std::move(*folded));
    const auto lower_arg = [this](const ql::Expression& arg) { return lower(arg); };
    if (auto temporal = lower_temporal_expr(expr, fold_arith, lower_arg)) return std::move(*temporal);
    const auto unsupported = [&expr]() -> IRExpr {
      throw invalid_query("unsupported dynamic expr: " + ql::debug_expression_excerpt(expr));
    };
    return std::visit(
        Overload{
            [&](const ql::ListV& list) -> IRExpr {
              IRExpr::List out;
              out.items.reserve(list.elements.size());
              for (const auto& element : list.elements) out.items.emplace_back(lower(element));
              return out;
            },
            [&](const ql::ArithmeticExpr& e) -> IRExpr {
              if (e.op == ql::ArithmeticOp::Neg) {
                return IRExpr::Binary{IRBinOp::Sub, constant(std::int64_t{0}), lower(*e.left)};
              }
              if (!e.right) return unsupported();
              IRExpr left = lower(*e.left);
              return IRExpr::Binary{arithmetic_ir_op(e.op), std::move(left), lower(**e.right)};
            },
            [&](const ql::VarE& v) -> IRExpr {
              if (rows_.contains(v.name)) return IRExpr::Var{v.name};
              if (const auto graph = slot_var_kind(v.name, nodes_, edges_)) {
                return make_graph_id_expr(v.name, graph->first == VarKind::Edge);
              }
              throw invalid_query("unknown alias '" + v.name + "' in dynamic expr");
            },
            [&](const ql::FunctionE& call) -> IRExpr {
              if (call.distinct) return unsupported();
              if (auto value = lower_value_call(*this, call, expr, depth_)) return std::move(*value);
              return unsupported();
            },
            [&](const ql::GeneralExpr& general) -> IRExpr {
              const auto* access = std::get_if<ql::PropertyAccess>(&general);
              if (access == nullptr) return unsupported();
              const std::string* key = property_key_of(*access->key);
              if (key == nullptr) throw invalid_query("property key must be an identifier or string");
              // A member of a value (r.k.m).
              const std::string* base = var_name(*access->base);
              if (base == nullptr) return make_property_access(lower(*access->base), *key);
              if (rows_.contains(*base)) return row_field_expr<SymbolicVar>(*base, *key);
              if (const auto graph = slot_var_kind(*base, nodes_, edges_)) {
                return IRExpr::Graph{GraphSelector::Prop{graph->first, *base, *key}};
              }
              throw invalid_query("unknown alias '" + *base + "' in dynamic property");
            },
            [&](const auto&) { return unsupported(); },
        },
        expr.node);
  }

 private:
  const NameSlots& rows_;
  const NameSlots& nodes_;
  const NameSlots& edges_;
  std::size_t depth_ = 0;
};

}  // namespace clause_expr_lowering

IRExpr lower_expr_hybrid(const ql::Expression& expr, const HybridScope& scope) {
  return clause_expr_lowering::HybridLowerer(scope).lower(expr);
}

ResolvedIRExpr lower_simple_expr(const ql::Expression& expr, const NameSlots& row_slots,
                                 const NameSlots& node_slots, const NameSlots& edge_slots) {
  const IRExpr symbolic = clause_expr_lowering::SimpleLowerer(row_slots, node_slots, edge_slots).lower(expr);
  const NameSlots no_paths;
  return run_resolver_guarded(
      [&] { return resolve_expr_scoped(symbolic, BlockScopes{node_slots, edge_slots, no_paths, row_slots}); });
}

std::optional<std::pair<VarKind, Slot>> slot_var_kind(const std::string& name, const NameSlots& node_slots,
                                                      const NameSlots& edge_slots) {
  if (const auto slot = slot_in(node_slots, name)) return std::pair{VarKind::Node, *slot};
  if (const auto slot = slot_in(edge_slots, name)) return std::pair{VarKind::Edge, *slot};
  return std::nullopt;
}

}  // namespace zarn::engine::ir
