#include "core/engine/ir/lower_clause_expr.h"

#include "core/engine/ir/expr_walk.h"
#include "core/engine/ir/lower_write_expr.h"
#include "core/engine/ir/scope.h"
#include "ql/ast/cypher_text.h"

namespace zarn::engine::ir {

namespace clause_expr_lowering {

// nodes() or relationships() of a path a value holds (a path carried by
// WITH or unwound from a list); a node or relationship variable holds none.
// SET values and CREATE / MERGE property values take them alike.
template <class Part>
IRExpr dynamic_path_part(ExprWalk& walk, const CallArgs& args, const ql::Expression& whole) {
  if (walk.kind_of(args[0])) return walk.refuse(whole);
  return Part{walk.lower(args[0])};
}

constexpr CallEntry<ExprWalk> kValuePathCalls[] = {
    {"nodes", 1, 1, "nodes() expects exactly 1 argument", dynamic_path_part<IRExpr::PathNodes>},
    {"relationships", 1, 1, "relationships() expects exactly 1 argument", dynamic_path_part<IRExpr::PathRels>},
};

// ---- SET values ---------------------------------------------------------------------------

std::string refuse_set_property_key(const ql::Expression&, const ql::Expression& whole) {
  return unsupported_write_message(whole);
}

std::string unknown_set_property_base(const std::string& name) {
  return "Unknown variable '" + name + "' in SET expression property access";
}

std::string refuse_bare_graph_var(const std::string& name) {
  return "Bare graph variable '" + name + "' not allowed as scalar SET RHS (use a property or id())";
}

constexpr CallEntry<ExprWalk> kHybridOwnCalls[] = {
    {"coalesce", 1, kAnyArgCount, "coalesce() expects at least 1 argument", call_builders::coalesce<ExprWalk>},
};

constexpr auto kHybridCalls = join_calls(join_calls(kHybridOwnCalls, kGraphAccessorCalls), kValuePathCalls);

constexpr ExprPolicy kHybridPolicy{
    .calls = kHybridCalls,
    .refusal = unsupported_write_message,
    .bad_property_key = refuse_set_property_key,
    .unknown_property_base = unknown_set_property_base,
    .bare_graph_var = refuse_bare_graph_var,
    .comprehensions = false,
    .aliases = false,
};

// ---- dynamic CREATE / MERGE property values ------------------------------------------------

std::string refuse_dynamic_expr(const ql::Expression& whole) {
  return "unsupported dynamic expr: " + ql::cypher_excerpt(whole);
}

std::string refuse_dynamic_property_key(const ql::Expression&, const ql::Expression&) {
  return "property key must be an identifier or string";
}

std::string unknown_dynamic_property_base(const std::string& name) {
  return "unknown alias '" + name + "' in dynamic property";
}

std::string unknown_dynamic_var(const std::string& name) { return "unknown alias '" + name + "' in dynamic expr"; }

constexpr CallEntry<ExprWalk> kDynamicSizeCall[] = {
    {"size", 1, 1, "size() expects exactly 1 argument", lower_size_call},
};

constexpr auto kDynamicPropertyCalls = join_calls(kDynamicSizeCall, kValuePathCalls);

// Only literals, lists, arithmetic, variables, property reads, size(), the
// parts of paths and the value functions. A bare node or relationship
// variable stored as the value stands for its id (lower_stored_value); as an
// operand it is the entity.
constexpr ExprPolicy kDynamicPropertyPolicy{
    .calls = kDynamicPropertyCalls,
    .refusal = refuse_dynamic_expr,
    .bad_property_key = refuse_dynamic_property_key,
    .unknown_property_base = unknown_dynamic_property_base,
    .graph_vars_as_refs = true,
    .comprehensions = false,
    .aliases = false,
    .operators = false,
    .maps = false,
    .cases = false,
    .indexing = false,
    .fold_literal_arithmetic = true,
    .unknown_var = unknown_dynamic_var,
};

}  // namespace clause_expr_lowering

IRExpr lower_expr_hybrid(const ql::Expression& expr, const HybridScope& scope) {
  return lower_in_scope(clause_expr_lowering::kHybridPolicy, scope.graph_vars, expr, &scope.is_row_var);
}

ResolvedIRExpr lower_simple_expr(const ql::Expression& expr, const NameSlots& row_slots,
                                 const NameSlots& node_slots, const NameSlots& edge_slots) {
  // A row variable shadows a graph variable of the same name.
  const VarClassifier classify = [&](const std::string& name) -> std::optional<VarKind> {
    if (row_slots.contains(name)) return std::nullopt;
    if (const auto graph = slot_var_kind(name, node_slots, edge_slots)) return graph->first;
    return std::nullopt;
  };
  const VarScopes::Membership is_row_var = [&row_slots](const std::string& name) { return row_slots.contains(name); };
  const IRExpr symbolic =
      ExprWalk(clause_expr_lowering::kDynamicPropertyPolicy, classify, nullptr, &is_row_var).lower_stored_value(expr);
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
