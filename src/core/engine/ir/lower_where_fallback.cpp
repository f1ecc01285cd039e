/*
 * Turns a WHERE tree directly into resolved predicates, whose operands are property slots, value
 * columns or constants, by recursive descent. AND, OR and NOT become inner nodes, and what is left
 * becomes one predicate each, with the property moved to the left where there is one. The first
 * construct it can't express throws InvalidQuery and abandons the whole tree, so a caller never
 * receives a partial filter. The second entry point is for use after another lowering has refused
 * the same condition, and reports that refusal if this attempt fails too.
 */
#include "core/engine/ir/lower_where_fallback.h"

#include <cstddef>

#include "base/engine_error.h"
#include "core/engine/ir/ir_depth.h"
#include "core/engine/ir/lower_where.h"

namespace zarn::engine::ir {

namespace {

using Access = ResolvedPredAccess;

// Keeps references to the caller's three maps, so they must outlive it.
class FallbackLowering {
 public:
  FallbackLowering(const NameSlots& nodes, const NameSlots& edges, const NameSlots& values)
      : nodes_(nodes), edges_(edges), values_(values) {}

  ResolvedWhereIR lower(const ql::Expression& expression) {
    DepthGuard guard(depth_, ErrorKind::InvalidQuery);
    if (const auto* boolean = std::get_if<ql::BooleanExpr>(&expression.node)) {
      switch (boolean->op) {
        case ql::BooleanOp::And:
        case ql::BooleanOp::Or: {
          // An AND or OR node gets exactly two children, and nested ones are not flattened. The
          // left side is lowered first, so its error wins when both sides are unsupported.
          std::vector<Box<ResolvedWhereIR>> both;
          both.emplace_back(lower(*boolean->left));
          both.emplace_back(lower(**boolean->right));
          if (boolean->op == ql::BooleanOp::And) return ResolvedWhereIR::And{std::move(both)};
          return ResolvedWhereIR::Or{std::move(both)};
        }
        case ql::BooleanOp::Not:
          return ResolvedWhereIR::Not{Box<ResolvedWhereIR>(lower(*boolean->left))};
        case ql::BooleanOp::Xor:
          throw invalid_query("XOR in WHERE not supported");
        // IN, STARTS WITH, ENDS WITH and CONTAINS end up here.
        default:
          return leaf_predicate(*boolean);
      }
    }
    if (const auto* comparison = std::get_if<ql::ComparisonExpr>(&expression.node)) {
      return comparison_leaf(*comparison);
    }
    if (const auto* literal = std::get_if<ql::PrimV>(&expression.node)) {
      // A predicate needs a comparison, so a bare literal is tested against true: WHERE false
      // becomes false = true.
      return pred(Access::Const{*literal}, PropOp::Eq, Access::Const{ql::PrimV(true)});
    }
    if (auto prop = prop_access(expression)) {
      return pred(std::move(*prop), PropOp::Eq, Access::Const{ql::PrimV(true)});
    }
    throw invalid_query("WHERE leaf must be comparison/predicate");
  }

 private:
  static ResolvedWhereIR pred(Access lhs, PropOp op, std::optional<Access> rhs) {
    return ResolvedWhereIR::Pred{ResolvedIRPredicate{std::move(lhs), op, std::move(rhs)}};
  }

  // Gives nothing both for an expression of another shape and for v.key where v is neither a node
  // nor an edge, and leaves the error text to the caller. Nodes are searched first, so a name in
  // both maps reads the node.
  std::optional<Access> prop_access(const ql::Expression& expression) const {
    auto access = match_property_access(expression);
    if (!access) return std::nullopt;
    const auto& [var, key] = *access;
    if (auto node = nodes_.find(var); node != nodes_.end()) {
      return Access::Prop{VarKind::Node, node->second, key};
    }
    if (auto edge = edges_.find(var); edge != edges_.end()) {
      return Access::Prop{VarKind::Edge, edge->second, key};
    }
    return std::nullopt;
  }

  // A literal, or a value variable's column; an unknown name is refused.
  std::optional<Access> value_operand(const ql::Expression& expression) const {
    if (const auto* literal = std::get_if<ql::PrimV>(&expression.node)) {
      return Access::Const{*literal};
    }
    const auto* var = std::get_if<ql::VarE>(&expression.node);
    if (var == nullptr) return std::nullopt;
    // A node or edge name standing alone is refused here as well, unless the value map also holds
    // it.
    if (!values_.contains(var->name)) {
      throw invalid_query("Unknown variable '" + var->name + "' in WHERE expression");
    }
    return Access::BindCol{var->name};
  }

  ResolvedWhereIR comparison_leaf(const ql::ComparisonExpr& comparison) {
    // Null tests must be handled before the code below, which dereferences the right operand and
    // maps only the ordinary operators.
    if (comparison.op == ql::ComparisonOp::IsNull || comparison.op == ql::ComparisonOp::IsNotNull) {
      const bool is_null = comparison.op == ql::ComparisonOp::IsNull;
      auto prop = prop_access(*comparison.left);
      if (!prop) {
        throw invalid_query(is_null ? "IS NULL needs property access"
                                    : "IS NOT NULL needs property access");
      }
      return pred(std::move(*prop), is_null ? PropOp::IsNull : PropOp::IsNotNull, std::nullopt);
    }
    PropOp op = comparison_op(comparison.op);
    auto left = prop_access(*comparison.left);
    auto right = prop_access(**comparison.right);
    if (left && right) return pred(std::move(*left), op, std::move(*right));
    if (left) {
      if (auto value = value_operand(**comparison.right)) {
        return pred(std::move(*left), op, std::move(*value));
      }
    } else if (right) {
      if (auto value = value_operand(*comparison.left)) {
        // The property has to be the left operand, so the operator is mirrored with the swap: 5 <
        // n.age becomes n.age > 5.
        return pred(std::move(*right), mirrored_op(op), std::move(*value));
      }
    }
    // Reached by 1 = 1, which has no property, and by n.a = n.b + 1, whose right side is neither a
    // literal nor a bare variable.
    throw invalid_query(
        "Comparison must be between a property and a literal/bindcol, or two properties (fallback)");
  }

  ResolvedWhereIR leaf_predicate(const ql::BooleanExpr& boolean) {
    std::string_view name;
    PropOp op = PropOp::In;
    switch (boolean.op) {
      case ql::BooleanOp::In: name = "IN"; break;
      case ql::BooleanOp::StartsWith: name = "STARTS WITH"; op = PropOp::StartsWith; break;
      case ql::BooleanOp::EndsWith: name = "ENDS WITH"; op = PropOp::EndsWith; break;
      default: name = "CONTAINS"; op = PropOp::Contains; break;
    }
    auto prop = prop_access(*boolean.left);
    if (!prop) throw invalid_query(std::string(name) + " needs prop");
    // Even a known value variable is refused on the right; only a literal passes.
    const auto* literal = std::get_if<ql::PrimV>(&(*boolean.right)->node);
    if (literal == nullptr) {
      const char* expected = op == PropOp::In ? " needs literal list" : " needs literal";
      throw invalid_query(std::string(name) + expected);
    }
    return pred(std::move(*prop), op, Access::Const{*literal});
  }

  static PropOp comparison_op(ql::ComparisonOp op) {
    switch (op) {
      case ql::ComparisonOp::Equals: return PropOp::Eq;
      case ql::ComparisonOp::NotEquals: return PropOp::Ne;
      case ql::ComparisonOp::LessThan: return PropOp::Lt;
      case ql::ComparisonOp::LessThanOrEqual: return PropOp::Lte;
      case ql::ComparisonOp::GreaterThan: return PropOp::Gt;
      // Stands for >= alone, since comparison_leaf returns or throws on null tests before calling
      // this.
      default: return PropOp::Gte;
    }
  }

  const NameSlots& nodes_;
  const NameSlots& edges_;
  // Only membership is checked here; the predicate carries the column's name, not its slot.
  const NameSlots& values_;
  std::size_t depth_ = 0;
};

}  // namespace

ResolvedWhereIR lower_match_where_fallback(const ql::Expression& where, const NameSlots& nodes,
                                           const NameSlots& edges, const NameSlots& values) {
  return FallbackLowering(nodes, edges, values).lower(where);
}

// When the fallback succeeds the refusal is dropped. When it fails with InvalidQuery, its own
// message is discarded and the refusal's is used, as in "unsupported WHERE expression: WHERE leaf
// must be a comparison".
ResolvedWhereIR lower_where_after_refusal(const EngineError& refusal, const ql::Expression& where,
                                          const NameSlots& nodes, const NameSlots& edges, const NameSlots& values) {
  try {
    return lower_match_where_fallback(where, nodes, edges, values);
  } catch (const EngineError& fallback_error) {
    // Errors of other kinds pass through unchanged, so they aren't reported as an unsupported
    // query.
    if (fallback_error.kind() != ErrorKind::InvalidQuery) throw;
    throw invalid_query("unsupported WHERE expression: " + refusal.message());
  }
}

}  // namespace zarn::engine::ir
