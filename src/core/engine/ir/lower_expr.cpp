#include "core/engine/ir/lower_expr.h"

#include "core/engine/ir/expr_walk.h"
#include "core/engine/ir/held_entity.h"
#include "core/engine/ir/internal_names.h"
#include "core/engine/ir/ir_depth.h"
#include "core/engine/ir/ir_walk.h"
#include "core/engine/ir/row_fields.h"
#include "core/engine/ir/value_calls.h"
#include "ql/ast/cypher_text.h"

namespace zarn::engine::ir {

namespace {

IRExpr const_expr(ql::PrimV value) { return IRExpr::Const{std::move(value)}; }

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

// The general context: projections and filters. It knows the node and
// relationship variables of the query around the expression; a name it does
// not know becomes Var, and clause lowering checks variables later.
namespace general_lowering {

namespace builders = call_builders;

// nodes() or relationships() of a value. A variable picked out of a literal
// ([p][0], [x IN [p] | x][0]) is read as the variable itself: a path so held
// would be built whole into the literal and read back from it.
template <class Part>
IRExpr held_path_part(ExprWalk& walk, const CallArgs& args, const ql::Expression&) {
  const std::string* held = held_variable(args[0]);
  if (held == nullptr || var_name(args[0]) != nullptr || walk.classify()(*held)) return Part{walk.lower(args[0])};
  return Part{walk.lower(ql::Expression(ql::VarE{*held}))};
}

constexpr CallEntry<ExprWalk> kOwnCalls[] = {
    {"nodes", 1, 1, "nodes() expects exactly 1 argument", held_path_part<IRExpr::PathNodes>},
    {"relationships", 1, 1, "relationships() expects exactly 1 argument", held_path_part<IRExpr::PathRels>},
    {"coalesce", 1, kAnyArgCount, "coalesce() expects at least 1 argument", builders::coalesce<ExprWalk>},
};

constexpr auto kCalls = join_calls(kOwnCalls, kGraphAccessorCalls);

constexpr ExprPolicy kPolicy{
    .calls = kCalls,
    .refusal = unsupported_expression_message,
    .key_value_idiom = true,
    .graph_vars_as_refs = true,
    .label_predicates = true,
    .end_node_properties = true,
    .alias_base_by_name = true,
};

}  // namespace general_lowering

// ---- public operations ------------------------------------------------------------

IRExpr lower_expr(const ql::Expression& expression, const VarScopes& scopes) {
  return lower_in_scope(general_lowering::kPolicy, scopes, expression);
}

std::string unsupported_expression_message(const ql::Expression& expression) {
  return "Unsupported expression in WITH/RETURN projection or WHERE: " + ql::cypher_excerpt(expression);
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
