#include "core/engine/ir/lower_clause_expr.h"

#include "core/engine/ir/arith_folding.h"
#include "core/engine/ir/value_calls.h"
#include "core/engine/ir/column_text.h"
#include "core/engine/ir/expr_walk.h"
#include "core/engine/ir/internal_names.h"
#include "core/engine/ir/ir_depth.h"
#include "core/engine/ir/lower_expr.h"
#include "core/engine/ir/lower_temporal.h"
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

namespace builders = call_builders;

std::string refuse_set_expr(const ql::Expression& whole) {
  return "Unsupported expression in SET: " + ql::debug_expression_excerpt(whole);
}

std::string refuse_set_property_key(const ql::Expression&, const ql::Expression& whole) {
  return refuse_set_expr(whole);
}

std::string unknown_set_property_base(const std::string& name) {
  return "Unknown variable '" + name + "' in SET expression property access";
}

std::string refuse_bare_graph_var(const std::string& name) {
  return "Bare graph variable '" + name + "' not allowed as scalar SET RHS (use a property or id())";
}

constexpr CallEntry<ExprWalk> kHybridCalls[] = {
    {"coalesce", 1, kAnyArgCount, "coalesce() expects at least 1 argument", builders::coalesce<ExprWalk>},
    {"size", 1, 1, "size() expects exactly 1 argument", lower_size_call},
    {"id", 1, 1, "id() expects exactly 1 argument", builders::id<ExprWalk>},
    {"type", 1, 1, "type() expects exactly 1 argument", builders::kind_call<VarKind::Edge, ExprWalk>},
    {"labels", 1, 1, "labels() expects exactly 1 argument", builders::kind_call<VarKind::Node, ExprWalk>},
    {"keys", 1, 1, "keys() expects exactly 1 argument", builders::keys<ExprWalk>},
    {"properties", 1, 1, "properties() expects exactly 1 argument", builders::properties<ExprWalk>},
    {"startnode", 1, 1, "startNode() expects exactly 1 argument",
     builders::end_node<ScalarFunction::StartNode, ExprWalk>},
    {"endnode", 1, 1, "endNode() expects exactly 1 argument", builders::end_node<ScalarFunction::EndNode, ExprWalk>},
};

constexpr ExprPolicy kHybridPolicy{
    .calls = kHybridCalls,
    .refusal = refuse_set_expr,
    .bad_property_key = refuse_set_property_key,
    .unknown_property_base = unknown_set_property_base,
    .bare_graph_var = refuse_bare_graph_var,
    .comprehensions = false,
    .aliases = false,
};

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
  const VarScopes& graph_vars = scope.graph_vars;
  const VarClassifier classify = [&graph_vars](const std::string& name) { return graph_vars.kind_of(name); };
  return ExprWalk(clause_expr_lowering::kHybridPolicy, classify, nullptr, &scope.is_row_var).lower(expr);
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
