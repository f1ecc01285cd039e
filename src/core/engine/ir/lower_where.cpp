/*
 * Lowers a WHERE expression to filters sorted by the variable they depend on. WhereSplitter walks
 * AND, OR and NOT, sends existence and pattern tests to their own lowerings, and passes the
 * remaining leaves to lower_where_leaf. A leaf that reads one graph variable in a form
 * is_var_local_filter accepts is kept under that variable in per_var; the rest is ANDed into the
 * residual. The whole condition is the AND of the per_var filters and the residual, so each step
 * must keep that meaning. split_where_filters returns the parts, and lower_where joins them into
 * one filter.
 */
#include "core/engine/ir/lower_where.h"

#include <cstddef>

#include "core/engine/ir/arith_folding.h"
#include "core/engine/ir/exists_query_pattern.h"
#include "core/engine/ir/filter_merge.h"
#include "core/engine/ir/function_registry.h"
#include "core/engine/ir/held_entity.h"
#include "core/engine/ir/ir_depth.h"
#include "core/engine/ir/pattern_predicate.h"
#include "core/engine/ir/row_fields.h"
#include "ql/ast/cypher_text.h"
#include "types/overload.h"

namespace zarn::engine::ir {

namespace {

using ql::BooleanOp;
using ql::ComparisonOp;

// `vars` names the graph variables the access reads. It decides later whether the filter can be
// kept under one variable, so row columns and row fields, which belong to none, add nothing to it.
struct LoweredOperand {
  PredAccess access;
  VarSet vars;
};

// Nothing for an expression WHERE lowering has no form for.
std::optional<LoweredOperand> try_lower_operand(const ql::Expression& operand, const VarClassifier& classify) {
  // The forms are tried from the most specific to the most general. A property of a node or
  // relationship must become Prop here, because that form can be kept per variable, which a
  // general expression mostly cannot.
  if (auto access = match_property_access(operand)) {
    auto& [var, key] = *access;
    if (auto kind = classify(var)) return LoweredOperand{PredAccess::Prop{*kind, var, key}, {var}};
    // The base is no graph variable, so it is taken as a row value and the key as a field of it.
    // The empty variable set later sends the filter to the residual.
    return LoweredOperand{PredAccess::Expr{Box<IRExpr>(row_field_expr<SymbolicVar>(var, key))}, {}};
  }
  if (auto constant = fold_arith_or_const(operand)) return LoweredOperand{PredAccess::Const{*constant}, {}};
  if (const auto* var = std::get_if<ql::VarE>(&operand.node)) {
    // A node or relationship variable is not taken here but goes on to the scalar lowering below.
    if (!classify(var->name)) return LoweredOperand{PredAccess::BindCol{var->name}, {}};
  }
  if (auto scalar = lower_where_expr(operand, classify)) {
    return LoweredOperand{PredAccess::Expr{Box<IRExpr>(std::move(scalar->expr))}, std::move(scalar->vars)};
  }
  return std::nullopt;
}

// The throwing form of try_lower_operand, for places that cannot do without an operand.
LoweredOperand lower_pred_operand(const ql::Expression& operand, const VarClassifier& classify) {
  if (auto lowered = try_lower_operand(operand, classify)) return std::move(*lowered);
  throw invalid_query("Unsupported comparison side: " + ql::cypher_excerpt(operand));
}

// `rhs` stays empty for the tests with a single operand, IS NULL and IS NOT NULL.
WhereIR make_pred(PredAccess lhs, PropOp op, std::optional<PredAccess> rhs) {
  return WhereIR::Pred{IRPredicate{std::move(lhs), op, std::move(rhs)}};
}

// A label test or a general IN is already a truth value; comparing it with true gives it the
// operand, operator, operand form of a predicate.
PredAccess const_true() { return PredAccess::Const{ql::PrimV(true)}; }

// A bare node or relationship variable, or startNode(r) or endNode(r) of a
// relationship variable r: the kind of entity the operand is, and its id.
struct EntityOperand {
  VarKind kind;
  LoweredOperand id;
};

// Gives nothing for an operand that is no entity, which lets comparison_operands try it on both
// sides and fall back to plain values.
std::optional<EntityOperand> entity_operand(const ql::Expression& operand, const VarClassifier& classify) {
  if (const auto* var = std::get_if<ql::VarE>(&operand.node)) {
    const auto kind = classify(var->name);
    if (!kind) return std::nullopt;
    WhereScalar bare = lower_bare_var(var->name, classify);
    return EntityOperand{*kind, {PredAccess::Expr{Box<IRExpr>(std::move(bare.expr))}, std::move(bare.vars)}};
  }
  const auto* call = std::get_if<ql::FunctionE>(&operand.node);
  if (call == nullptr || call->distinct || call->args.size() != 1) return std::nullopt;
  const auto* rel = std::get_if<ql::VarE>(&call->args.front().node);
  // classify gives an empty optional for an unknown name, which also differs from Edge, so this
  // one test turns away both nodes and unknown names.
  if (rel == nullptr || classify(rel->name) != VarKind::Edge) return std::nullopt;
  const std::string name = ascii_lower(call->name);
  if (name != "startnode" && name != "endnode") return std::nullopt;
  GraphSelector end = name == "startnode" ? GraphSelector(GraphSelector::StartNodeId{rel->name})
                                          : GraphSelector(GraphSelector::EndNodeId{rel->name});
  // The entity is a node, but the variable read is the relationship, so `vars` names the latter:
  // startNode(r) = a depends on r and a.
  return EntityOperand{VarKind::Node, {PredAccess::Expr{Box<IRExpr>(IRExpr::Graph{std::move(end)})}, {rel->name}}};
}

// Both sides of a comparison. Two entities of one kind compared for
// (in)equality compare their ids; every other operand is its value, so a
// node never equals a relationship, a number or a list element by accident.
std::pair<LoweredOperand, LoweredOperand> comparison_operands(const ql::Expression& left,
                                                              const ql::Expression& right, PropOp op,
                                                              const VarClassifier& classify) {
  // a = b over two nodes compares their ids. With a node and a relationship the kinds differ, and
  // with a < b the operator does not fit, so both cases go on to the ordinary operands.
  if (op == PropOp::Eq || op == PropOp::Ne) {
    std::optional<EntityOperand> l = entity_operand(left, classify);
    std::optional<EntityOperand> r = entity_operand(right, classify);
    if (l && r && l->kind == r->kind) return {std::move(l->id), std::move(r->id)};
  }
  LoweredOperand lhs = lower_pred_operand(left, classify);
  return {std::move(lhs), lower_pred_operand(right, classify)};
}

// Property operands stay on the left: 30 < n.age is n.age > 30.
std::pair<VarSet, WhereIR> lower_where_comparison(const ql::Expression& left,
                                                  const ql::Expression& right, PropOp op,
                                                  const VarClassifier& classify) {
  auto [lhs, rhs] = comparison_operands(left, right, op, classify);
  // The swap matters because is_var_local_filter looks for the property on the left side only. For
  // 30 < n.age the sides change places and Lt becomes Gt; n.age > 30 and n.a < m.b stay as
  // written.
  if (lhs.access.kind() != PredAccessKind::Prop && rhs.access.kind() == PredAccessKind::Prop) {
    std::swap(lhs, rhs);
    op = mirrored_op(op);
  }
  // The union holds each name once. n.a = n.b leaves {n} and can be kept under n, while n.a = m.b
  // leaves two names and ends in the residual.
  lhs.vars.merge(rhs.vars);
  return {std::move(lhs.vars), make_pred(std::move(lhs.access), op, std::move(rhs.access))};
}

// Keeps the sides as written, unlike the comparison lowering: 'abc' STARTS WITH n.x means
// something else when turned round.
std::pair<VarSet, WhereIR> lower_where_string_pred(const ql::Expression& left,
                                                   const ql::Expression& right, PropOp op,
                                                   const VarClassifier& classify) {
  LoweredOperand lhs = lower_pred_operand(left, classify);
  LoweredOperand rhs = lower_pred_operand(right, classify);
  lhs.vars.merge(rhs.vars);
  return {std::move(lhs.vars), make_pred(std::move(lhs.access), op, std::move(rhs.access))};
}

// Recognises id(n) and id(r) by the selector they were lowered to, not by the function name.
bool is_id_selector(const PredAccess& access) {
  const auto* expr = std::get_if<PredAccess::Expr>(&access.node);
  if (expr == nullptr) return false;
  const auto* graph = expr->expr->get_if<IRExpr::Graph>();
  return graph != nullptr && (graph->selector.kind() == GraphSelectorKind::NodeId ||
                              graph->selector.kind() == GraphSelectorKind::EdgeId);
}

// 'L' IN labels(n) for a node n.
std::optional<std::pair<VarSet, WhereIR>> lower_label_membership(const ql::Expression& left,
                                                                 const ql::Expression& right,
                                                                 const VarClassifier& classify) {
  // Each mismatch from here on gives nothing instead of an error, since lower_where_in still has
  // other forms to try.
  const auto label = fold_arith_or_const(left);
  if (!label || !std::holds_alternative<std::string>(*label)) return std::nullopt;
  const auto* call = std::get_if<ql::FunctionE>(&right.node);
  if (call == nullptr || call->distinct || ascii_lower(call->name) != "labels" ||
      call->args.size() != 1) {
    return std::nullopt;
  }
  const auto* var = std::get_if<ql::VarE>(&call->args.front().node);
  if (var == nullptr || classify(var->name) != VarKind::Node) return std::nullopt;
  return std::pair{VarSet{var->name},
                   make_pred(PredAccess::Label{var->name, std::get<std::string>(*label)},
                             PropOp::Eq, const_true())};
}

// n.x IN [1, 2] and id(n) IN [1, 2].
std::optional<std::pair<VarSet, WhereIR>> lower_literal_list_membership(
    const ql::Expression& left, const ql::Expression& right, const VarClassifier& classify) {
  auto list = fold_arith_or_const(right);
  // Relies on the order of PrimKind: kinds before BoolListV are turned away, so a list kind has to
  // be numbered from BoolListV on.
  if (!list || ql::prim_kind(*list) < ql::PrimKind::BoolListV) return std::nullopt;
  std::optional<LoweredOperand> lhs;
  try {
    lhs = lower_pred_operand(left, classify);
  } catch (const EngineError& error) {
    // An invalid-query error only says that this form does not fit; the general IN then lowers the
    // left side again and reports its own error. Failures of another kind are passed on, not
    // swallowed.
    if (error.kind() != ErrorKind::InvalidQuery) throw;
    return std::nullopt;
  }
  // Only a property or an id may be tested against the constant list directly. A row column, for
  // instance, takes the general form.
  if (lhs->access.kind() != PredAccessKind::Prop && !is_id_selector(lhs->access)) {
    return std::nullopt;
  }
  return std::pair{std::move(lhs->vars), make_pred(std::move(lhs->access), PropOp::In,
                                                   PredAccess::Const{std::move(*list)})};
}

std::pair<VarSet, WhereIR> lower_where_in(const ql::Expression& left, const ql::Expression& right,
                                          const VarClassifier& classify) {
  // Goes from the narrowest form to the general one. The first two give predicates that can be
  // kept under a variable. The last wraps the whole IN in an expression, which is_var_local_filter
  // refuses, so it ends in the residual even when it reads one variable.
  if (auto label = lower_label_membership(left, right, classify)) return std::move(*label);
  if (auto list = lower_literal_list_membership(left, right, classify)) return std::move(*list);
  auto lhs = lower_where_expr(left, classify);
  if (!lhs) throw invalid_query("IN lhs is not a scalar expression");
  auto rhs = lower_where_expr(right, classify);
  if (!rhs) throw invalid_query("IN rhs is not a scalar expression");
  lhs->vars.merge(rhs->vars);
  IRExpr in = IRExpr::Binary{IRBinOp::In, Box<IRExpr>(std::move(lhs->expr)),
                             Box<IRExpr>(std::move(rhs->expr))};
  return {std::move(lhs->vars),
          make_pred(PredAccess::Expr{Box<IRExpr>(std::move(in))}, PropOp::Eq, const_true())};
}

// n:A:B on a node variable, or on one picked out of a literal ([n][0]): one
// Label test per label, ANDed. Anything else (a relationship, a value) is
// left to the scalar lowering.
std::optional<std::pair<VarSet, WhereIR>> lower_where_label_test(const ql::Expression& leaf,
                                                                 const VarClassifier& classify) {
  const auto* general = std::get_if<ql::GeneralExpr>(&leaf.node);
  const auto* labels = general ? std::get_if<ql::AddLabels>(general) : nullptr;
  // An empty label list has to leave here: the loop below would add no test, and `tests` would be
  // empty when it is dereferenced.
  if (labels == nullptr || labels->labels.empty()) return std::nullopt;
  const std::string* var = held_variable(*labels->target);
  if (var == nullptr || classify(*var) != VarKind::Node) return std::nullopt;
  std::optional<WhereIR> tests;
  for (const std::string& label : labels->labels) {
    tests = merge_filters_and(std::move(tests), make_pred(PredAccess::Label{*var, label}, PropOp::Eq, const_true()));
  }
  return std::pair{VarSet{*var}, std::move(*tests)};
}

// The null tests have no counterpart with two sides and give nothing; lower_where_leaf handles
// them.
std::optional<PropOp> comparison_prop_op(ComparisonOp op) {
  switch (op) {
    case ComparisonOp::Equals: return PropOp::Eq;
    case ComparisonOp::NotEquals: return PropOp::Ne;
    case ComparisonOp::LessThan: return PropOp::Lt;
    case ComparisonOp::LessThanOrEqual: return PropOp::Lte;
    case ComparisonOp::GreaterThan: return PropOp::Gt;
    case ComparisonOp::GreaterThanOrEqual: return PropOp::Gte;
    default: return std::nullopt;
  }
}

// Gives nothing for IN as well, which lower_where_leaf tests separately.
std::optional<PropOp> string_prop_op(BooleanOp op) {
  switch (op) {
    case BooleanOp::StartsWith: return PropOp::StartsWith;
    case BooleanOp::EndsWith: return PropOp::EndsWith;
    case BooleanOp::Contains: return PropOp::Contains;
    default: return std::nullopt;
  }
}

// A side of OR or NOT as one filter.
std::optional<WhereIR> collapse(WhereSplit split) {
  // Joins the two halves of a split by AND and uses the split up. The result is empty only when
  // both halves are.
  std::optional<WhereIR> all = and_all_filters(std::move(split.per_var));
  if (!split.residual) return all;
  return merge_filters_and(std::move(all), std::move(*split.residual));
}

void add_residual(WhereSplit& split, WhereIR filter) {
  split.residual = merge_filters_and(std::move(split.residual), std::move(filter));
}

void place_leaf(WhereSplit& split, VarSet vars, WhereIR filter) {
  // Both tests are needed. n.age > 30 passes them and is kept under n; n.a = m.b has a local form
  // but two variables, and a test on a row column has no variable at all.
  if (vars.size() == 1 && is_var_local_filter(filter)) {
    // emplace would leave an existing entry as it is and lose the new filter, so the split passed
    // in must not hold this variable yet. Both callers pass a fresh one.
    split.per_var.emplace(*vars.begin(), std::move(filter));
  } else {
    add_residual(split, std::move(filter));
  }
}

// A value used as a condition: anything but a comparison, a predicate, a
// connective, a label test or a pattern test, which give nothing. It holds
// when it equals `truth`: under NOT a value holds when it is false, so
// null and values of other types hold neither way and drop the row. A node
// or relationship is never a condition.
std::optional<std::pair<VarSet, WhereIR>> lower_value_condition(const ql::Expression& leaf,
                                                                const VarClassifier& classify, bool truth) {
  if (std::holds_alternative<ql::ComparisonExpr>(leaf.node) || std::holds_alternative<ql::BooleanExpr>(leaf.node) ||
      std::holds_alternative<ql::PatternPredicate>(leaf.node) ||
      std::holds_alternative<Box<ql::ExistentialBody>>(leaf.node)) {
    return std::nullopt;
  }
  // The label test is lowered only to find out whether the leaf is one; the result is dropped and
  // the caller lowers it on its own path.
  if (lower_where_label_test(leaf, classify)) return std::nullopt;
  const auto* var = std::get_if<ql::VarE>(&leaf.node);
  // An entity variable is forced to nothing and so reaches the error below, although
  // try_lower_operand could have a form for it. A row column `flag` becomes flag = true, or flag =
  // false under NOT.
  auto value = var != nullptr && classify(var->name) ? std::nullopt : try_lower_operand(leaf, classify);
  if (!value) throw invalid_query("WHERE leaf must be a comparison");
  return std::pair{std::move(value->vars),
                   make_pred(std::move(value->access), PropOp::Eq, PredAccess::Const{ql::PrimV(truth)})};
}

// Walks one expression recursively, with one depth counter for the whole walk. It keeps a
// reference to the classifier, which must outlive it.
class WhereSplitter {
 public:
  explicit WhereSplitter(const VarClassifier& classify) : classify_(classify) {}

  WhereSplit split(const ql::Expression& expression) {
    DepthGuard guard(depth_, ErrorKind::InvalidQuery);
    const auto* boolean = std::get_if<ql::BooleanExpr>(&expression.node);
    if (boolean != nullptr) {
      switch (boolean->op) {
        // The right side is dereferenced without a test, so the tree must carry one for each
        // binary operator. Only NOT goes without.
        case BooleanOp::And: return split_and(*boolean->left, **boolean->right);
        case BooleanOp::Or: return split_or(*boolean->left, **boolean->right);
        case BooleanOp::Xor: throw invalid_query("XOR in WHERE not supported yet");
        case BooleanOp::Not: return split_not(*boolean->left);
        // STARTS WITH, ENDS WITH, CONTAINS and IN are boolean nodes too, but they are leaves here
        // and go on to lower_where_leaf.
        default: break;
      }
    }
    WhereSplit out;
    // Pattern and existence tests go straight to the residual, however few variables they mention.
    if (const auto* pattern = std::get_if<ql::PatternPredicate>(&expression.node)) {
      out.residual = lower_pattern_predicate_sym(pattern->pattern, classify_).filter;
      return out;
    }
    if (const auto* exists = std::get_if<Box<ql::ExistentialBody>>(&expression.node)) {
      out.residual = std::visit(
          types::Overload{
              [&](const ql::ExistentialPatternWhere& body) {
                // A test nested in its WHERE that runs as a subquery makes
                // the pattern one too: the body of one MATCH.
                if (body.where_ && where_nests_full_subquery(*body.where_)) {
                  return lower_exists_query(ql::RegularQuery{{ql::MatchClause{body.pattern, body.where_}}}, classify_);
                }
                return lower_exists_subquery(body, classify_).filter;
              },
              [&](const ql::RegularQuery& body) { return lower_exists_query(body, classify_); },
          },
          (*exists)->node);
      return out;
    }
    auto [vars, filter] = lower_where_leaf(expression, classify_);
    place_leaf(out, std::move(vars), std::move(filter));
    return out;
  }

 private:
  // A conjunction may be regrouped freely, so filters of the same variable are merged. n.a = 1 AND
  // m.b = 2 AND n.c = 3 leaves a = 1 AND c = 3 under n, and b = 2 under m.
  WhereSplit split_and(const ql::Expression& left, const ql::Expression& right) {
    WhereSplit out = split(left);
    WhereSplit rhs = split(right);
    for (auto& [var, filter] : rhs.per_var) {
      auto found = out.per_var.find(var);
      if (found == out.per_var.end()) {
        out.per_var.emplace(var, std::move(filter));
      } else {
        found->second = merge_filters_and(std::optional<WhereIR>(std::move(found->second)),
                                          std::move(filter));
      }
    }
    if (rhs.residual) add_residual(out, std::move(*rhs.residual));
    return out;
  }

  WhereSplit split_or(const ql::Expression& left, const ql::Expression& right) {
    WhereSplit lhs = split(left);
    WhereSplit rhs = split(right);
    WhereSplit out;
    // An OR cannot be shared out among variables: splitting n.a = 1 OR m.b = 2 would demand both.
    // It stays per variable only when each side is a filter on the same single variable with no
    // residual, as in n.a = 1 OR n.a = 2.
    if (!lhs.residual && !rhs.residual && lhs.per_var.size() == 1 && rhs.per_var.size() == 1 &&
        lhs.per_var.begin()->first == rhs.per_var.begin()->first) {
      auto& [var, filter] = *lhs.per_var.begin();
      out.per_var.emplace(var, merge_filters_or(std::optional<WhereIR>(std::move(filter)),
                                                std::move(rhs.per_var.begin()->second)));
      return out;
    }
    // Each side is first joined into one filter, so that (n.a = 1 AND m.b = 2) OR n.c = 3 keeps
    // its grouping, and the result goes to the residual as a whole.
    std::optional<WhereIR> either = collapse(std::move(lhs));
    if (std::optional<WhereIR> other = collapse(std::move(rhs))) {
      either = merge_filters_or(std::move(either), std::move(*other));
    }
    out.residual = std::move(either);
    return out;
  }

  WhereSplit split_not(const ql::Expression& operand) {
    const auto* boolean = std::get_if<ql::BooleanExpr>(&operand.node);
    // A double negation cancels out, so NOT NOT n.active is lowered like n.active and becomes
    // n.active = true.
    if (boolean != nullptr && boolean->op == BooleanOp::Not) return split(*boolean->left);
    // Has to come before the operand is split. Splitting would turn n.active into n.active = true,
    // and negating that is not the same as the test n.active = false, which values of other types
    // fail.
    if (auto value = lower_value_condition(operand, classify_, false)) {
      WhereSplit out;
      place_leaf(out, std::move(value->first), std::move(value->second));
      return out;
    }
    WhereSplit inner = split(operand);
    // Read before collapse, which uses `inner` up; the variable's name is copied for the same
    // reason.
    const bool local_candidate = !inner.residual && inner.per_var.size() == 1;
    const std::string var = local_candidate ? inner.per_var.begin()->first : std::string();
    WhereSplit out;
    // The operand is joined before it is negated: NOT (n.a = 1 AND m.b = 2) is not NOT n.a = 1 AND
    // NOT m.b = 2, so a negation over two variables goes whole into the residual.
    std::optional<WhereIR> collapsed = collapse(std::move(inner));
    if (!collapsed) return out;
    WhereIR negated = WhereIR::Not{Box<WhereIR>(std::move(*collapsed))};
    if (local_candidate && is_var_local_filter(negated)) {
      out.per_var.emplace(var, std::move(negated));
    } else {
      out.residual = std::move(negated);
    }
    return out;
  }

  const VarClassifier& classify_;
  std::size_t depth_ = 0;
};

}  // namespace

// The key may be a name node or a string literal, and both give the same pair, such as ("n",
// "age"). A base that is no plain variable, as in a.b.c, and a key of another type, as in n[0],
// give nothing.
std::optional<std::pair<std::string, std::string>> match_property_access(
    const ql::Expression& expression) {
  const auto* general = std::get_if<ql::GeneralExpr>(&expression.node);
  const auto* access = general ? std::get_if<ql::PropertyAccess>(general) : nullptr;
  if (access == nullptr) return std::nullopt;
  const auto* base = std::get_if<ql::VarE>(&access->base->node);
  if (base == nullptr) return std::nullopt;
  if (const auto* key = std::get_if<ql::VarE>(&access->key->node)) {
    return std::pair{base->name, key->name};
  }
  const auto* literal = std::get_if<ql::PrimV>(&access->key->node);
  if (literal != nullptr && std::holds_alternative<std::string>(*literal)) {
    return std::pair{base->name, std::get<std::string>(*literal)};
  }
  return std::nullopt;
}

std::pair<VarSet, WhereIR> lower_where_leaf(const ql::Expression& leaf,
                                            const VarClassifier& classify) {
  if (const auto* comparison = std::get_if<ql::ComparisonExpr>(&leaf.node)) {
    if (auto op = comparison_prop_op(comparison->op)) {
      return lower_where_comparison(*comparison->left, **comparison->right, *op, classify);
    }
    // Reached by the comparison operators that comparison_prop_op does not map. Whatever is not IS
    // NULL is taken as IS NOT NULL here, so a new operator needs its mapping there first.
    LoweredOperand operand = lower_pred_operand(*comparison->left, classify);
    const PropOp op = comparison->op == ComparisonOp::IsNull ? PropOp::IsNull : PropOp::IsNotNull;
    return {std::move(operand.vars), make_pred(std::move(operand.access), op, std::nullopt)};
  }
  if (const auto* boolean = std::get_if<ql::BooleanExpr>(&leaf.node)) {
    if (auto op = string_prop_op(boolean->op)) {
      return lower_where_string_pred(*boolean->left, **boolean->right, *op, classify);
    }
    if (boolean->op == BooleanOp::In) return lower_where_in(*boolean->left, **boolean->right, classify);
  }
  // Must stand before the value rule, which gives nothing for a label test and would leave n:A to
  // the error below. A test such as r:T on a relationship gives nothing here and goes on as a
  // value.
  if (auto labels = lower_where_label_test(leaf, classify)) return std::move(*labels);
  if (auto value = lower_value_condition(leaf, classify, true)) return std::move(*value);
  // Connectives and pattern or existence tests end here when they are passed in directly;
  // WhereSplitter takes them apart before it calls this function.
  throw invalid_query("WHERE leaf must be a comparison");
}

// The operator to use once the sides are swapped. Equality and inequality read the same both ways
// and come back unchanged. So do the string tests, although they are not symmetric, so they must
// not be swapped with this.
PropOp mirrored_op(PropOp op) {
  switch (op) {
    case PropOp::Lt: return PropOp::Gt;
    case PropOp::Gt: return PropOp::Lt;
    case PropOp::Lte: return PropOp::Gte;
    case PropOp::Gte: return PropOp::Lte;
    default: return op;
  }
}

// Judges the form of a filter, not how many variables it reads: n.a = m.b passes. Callers
// therefore check separately that a single variable is involved.
bool is_var_local_filter(const WhereIR& filter) {
  if (const auto* pred = filter.get_if<WhereIR::Pred>()) {
    const PredAccess& lhs = pred->value.lhs;
    bool local_lhs = lhs.kind() == PredAccessKind::Prop || lhs.kind() == PredAccessKind::Label;
    if (const auto* expr = std::get_if<PredAccess::Expr>(&lhs.node)) {
      const auto* graph = expr->expr->get_if<IRExpr::Graph>();
      // Prop is a filler for expressions that are no graph selector; the null test in the next
      // statement keeps it from counting.
      const auto kind = graph ? graph->selector.kind() : GraphSelectorKind::Prop;
      local_lhs = graph != nullptr &&
                  (kind == GraphSelectorKind::NodeId || kind == GraphSelectorKind::EdgeId ||
                   kind == GraphSelectorKind::EdgeType);
    }
    if (!local_lhs) return false;
    const PropOp op = pred->value.op;
    // The string tests also need a constant string on the right. n.name CONTAINS 'x' is local,
    // while n.name CONTAINS n.nick goes to the residual although it reads only n.
    if (op != PropOp::StartsWith && op != PropOp::EndsWith && op != PropOp::Contains) return true;
    const auto* rhs = pred->value.rhs ? std::get_if<PredAccess::Const>(&pred->value.rhs->node)
                                      : nullptr;
    return rhs != nullptr && std::holds_alternative<std::string>(rhs->value);
  }
  // A compound filter is local only when each child is, so one child of another form sends the
  // whole tree to the residual.
  if (const auto* conj = filter.get_if<WhereIR::And>()) {
    for (const auto& child : conj->value) {
      if (!is_var_local_filter(*child)) return false;
    }
    return true;
  }
  if (const auto* disj = filter.get_if<WhereIR::Or>()) {
    for (const auto& child : disj->value) {
      if (!is_var_local_filter(*child)) return false;
    }
    return true;
  }
  if (const auto* negated = filter.get_if<WhereIR::Not>()) return is_var_local_filter(*negated->value);
  return false;
}

// The map is walked in the order of the variable names, so the result does not depend on the order
// in the query. An empty map gives nothing.
std::optional<WhereIR> and_all_filters(std::map<std::string, WhereIR> per_var) {
  std::optional<WhereIR> all;
  for (auto& entry : per_var) all = merge_filters_and(std::move(all), std::move(entry.second));
  return all;
}

WhereSplit split_where_filters(const ql::Expression& where, const VarClassifier& classify) {
  return WhereSplitter(classify).split(where);
}

WhereIR lower_where(const ql::Expression& where, const VarClassifier& classify) {
  // Splitting and joining again regroups the conjuncts: the filters of each variable come first,
  // by name, and the residual last, so they need not stand as written.
  WhereSplit split = split_where_filters(where, classify);
  std::optional<WhereIR> filter = collapse(std::move(split));
  if (!filter) throw invalid_query("WHERE expression produced no filter");
  return std::move(*filter);
}

}  // namespace zarn::engine::ir
