/*
 * Classifies WHERE conditions and values by walking their trees, without writing any SQL. One
 * walker asks whether everything in a condition is independent of the row, the other whether some
 * part of it computes a value. The second uses the first to recognise computations that need no
 * row. Both are templates over the variable type, and the functions at the end choose the type and
 * the flag that fit each question.
 */
#include "core/backends/default/sql/read/rowless_filter.h"

#include "base/engine_error.h"
#include "core/engine/ir/ir_depth.h"
#include "core/engine/ir/ir_walk.h"

namespace zarn::sql::read {

namespace rowless_filter_detail {

// Over the filters of a read (variables resolved to slots) and those of a
// pattern predicate (variables by name) alike.
template <class V>
class RowlessCheck {
  using Expr = engine::ir::IRExprT<V>;
  using Access = engine::ir::PredAccessT<V>;
  using Filter = engine::ir::WhereIRT<V>;

 public:
  // With `one_value`, a random value or the realtime clock counts as
  // reading a row: it differs wherever it is computed.
  explicit RowlessCheck(bool one_value = false) : one_value_(one_value) {}

  // True only if each leaf reads no row, so And, Or and Not are treated alike: the logic of the
  // condition does not matter, only what it touches. A predicate without a right side is judged by
  // its left side alone.
  bool where(const Filter& filter) {
    engine::ir::DepthGuard guard(depth_, ErrorKind::InvalidQuery);
    if (const auto* pred = filter.template get_if<typename Filter::Pred>())
      return access(pred->value.lhs) && (!pred->value.rhs || access(*pred->value.rhs));
    if (const auto* all = filter.template get_if<typename Filter::And>()) return children(all->value);
    if (const auto* any = filter.template get_if<typename Filter::Or>()) return children(any->value);
    if (const auto* negated = filter.template get_if<typename Filter::Not>()) return where(*negated->value);
    return false;  // a pattern or subquery reads its row's variables
  }

  // Nesting here is counted in the same depth_ as in where(), so filter and expression depth add
  // up towards one limit.
  bool expr_reads_no_row(const Expr& e) {
    engine::ir::DepthGuard guard(depth_, ErrorKind::InvalidQuery);
    switch (e.kind()) {
      case engine::ir::IRExprKind::Var:
      case engine::ir::IRExprKind::RowField:
      case engine::ir::IRExprKind::Graph:
      case engine::ir::IRExprKind::RuntimeNodeRef:
      case engine::ir::IRExprKind::RuntimeEdgeRef:
      case engine::ir::IRExprKind::RuntimePathRef:
      case engine::ir::IRExprKind::PatternCount:
        return false;
      default:
        // Only this node is tested; varying values deeper down are met when the children are
        // visited. So rand() > 0.5 reads no row, yet does not have one value.
        if (one_value_ && varies(e)) return false;
        break;
    }
    // A node without children, such as a literal, stays true. Once one child reads the row, the &&
    // skips the walk into the remaining ones.
    bool none = true;
    engine::ir::for_each_child(e, [&](const Expr& child) { none = none && expr_reads_no_row(child); });
    return none;
  }

 private:
  template <class Filters>
  bool children(const Filters& filters) {
    for (const auto& child : filters)
      if (!where(*child)) return false;
    return true;
  }

  // Any form other than a constant or an expression counts as reading the row, which is the
  // cautious answer for a new form as well.
  bool access(const Access& a) {
    if (std::holds_alternative<typename Access::Const>(a.node)) return true;
    if (const auto* expr = std::get_if<typename Access::Expr>(&a.node)) return expr_reads_no_row(*expr->expr);
    return false;
  }

  static bool varies(const Expr& e) {
    if (e.kind() == engine::ir::IRExprKind::Rand) return true;
    if (const auto* call = e.template get_if<typename Expr::Call>()) {
      return call->function == engine::ir::ScalarFunction::RandomUuid;
    }
    // A temporal constructor varies only when it takes the current time from the realtime clock;
    // explicit arguments or another clock leave it stable.
    if (const auto* temporal = e.template get_if<typename Expr::TemporalConstructor>()) {
      using Current = typename engine::ir::IRTemporalArgsT<V>::Current;
      const auto* current = std::get_if<Current>(&temporal->constructor.args.node);
      return current != nullptr && current->clock == engine::ir::TemporalClock::Realtime;
    }
    return false;
  }

  bool one_value_;
  std::size_t depth_ = 0;
};

// Whether a part of a condition computes a value from no row: a call, an
// access or arithmetic over literals, which may fail. A literal, or a list or
// map of literals, cannot. With `over_rows`, one that reads the row counts
// as well, and so does a pattern or subquery.
template <class V>
class FilterComputation {
  using Expr = engine::ir::IRExprT<V>;
  using Access = engine::ir::PredAccessT<V>;
  using Filter = engine::ir::WhereIRT<V>;

 public:
  // The flag selects the question: false looks for computations that need no row, true for
  // anything beyond literals and plain variables.
  explicit FilterComputation(bool over_rows) : over_rows_(over_rows) {}

  // The counterpart of RowlessCheck::where: here one matching leaf is enough, and an empty And or
  // Or gives false.
  bool where(const Filter& filter) {
    engine::ir::DepthGuard guard(depth_, ErrorKind::InvalidQuery);
    if (const auto* pred = filter.template get_if<typename Filter::Pred>())
      return access(pred->value.lhs) || (pred->value.rhs && access(*pred->value.rhs));
    if (const auto* all = filter.template get_if<typename Filter::And>()) return children(all->value);
    if (const auto* any = filter.template get_if<typename Filter::Or>()) return children(any->value);
    if (const auto* negated = filter.template get_if<typename Filter::Not>()) return where(*negated->value);
    return over_rows_;  // a pattern or subquery
  }

  // A literal or a variable read as it is.
  bool plain_operand(const Expr& e) {
    // A variable is plain only at the top. Inside a list it is not, since only_literals rejects
    // it: x is plain, [x] is not.
    switch (e.kind()) {
      case engine::ir::IRExprKind::Var:
      case engine::ir::IRExprKind::RowField:
      case engine::ir::IRExprKind::RuntimeNodeRef:
      case engine::ir::IRExprKind::RuntimeEdgeRef:
      case engine::ir::IRExprKind::RuntimePathRef:
        return true;
      default:
        return only_literals(e);
    }
  }

 private:
  template <class Filters>
  bool children(const Filters& filters) {
    for (const auto& child : filters)
      if (where(*child)) return true;
    return false;
  }

  // Operands that are not expressions compute nothing, whichever question is asked.
  bool access(const Access& a) {
    const auto* expr = std::get_if<typename Access::Expr>(&a.node);
    if (expr == nullptr) return false;
    return over_rows_ ? !plain_operand(*expr->expr) : computes(*expr->expr);
  }

  // Finds the computation at any depth. In n.age + length([1]) the sum reads the row, so the first
  // test fails, but the child length([1]) is no literal and reads no row, which makes the result
  // true. The check runs without one_value, so a random value counts as a computation too.
  bool computes(const Expr& e) {
    engine::ir::DepthGuard guard(depth_, ErrorKind::InvalidQuery);
    if (!only_literals(e) && RowlessCheck<V>().expr_reads_no_row(e)) return true;
    bool found = false;
    engine::ir::for_each_child(e, [&](const Expr& child) { found = found || computes(child); });
    return found;
  }

  // Lists and maps are literals only if their contents are: [1, [2]] passes, as does an empty
  // list, but [length([1])] does not.
  bool only_literals(const Expr& e) {
    engine::ir::DepthGuard guard(depth_, ErrorKind::InvalidQuery);
    switch (e.kind()) {
      case engine::ir::IRExprKind::Const:
      case engine::ir::IRExprKind::PropertyConst:
      case engine::ir::IRExprKind::List:
      case engine::ir::IRExprKind::Map:
        break;
      default:
        return false;
    }
    bool all = true;
    engine::ir::for_each_child(e, [&](const Expr& child) { all = all && only_literals(child); });
    return all;
  }

  bool over_rows_;
  std::size_t depth_ = 0;
};

}  // namespace rowless_filter_detail

bool filter_reads_no_row(const engine::ir::ResolvedWhereIR& filter) {
  return rowless_filter_detail::RowlessCheck<engine::ir::ResolvedVar>().where(filter);
}

bool filter_has_one_value(const engine::ir::ResolvedWhereIR& filter) {
  // The flag is what separates this from filter_reads_no_row: random values and realtime clock
  // readings now count against the condition.
  return rowless_filter_detail::RowlessCheck<engine::ir::ResolvedVar>(true).where(filter);
}

bool filter_waits_for_whole_row(const engine::ir::ResolvedWhereIR& filter) {
  // Both tests are needed. A condition such as 1 = 1 reads no row but computes nothing, so only
  // the first catches it; n.age = length([1]) reads the row and is caught only by the second.
  return filter_reads_no_row(filter) ||
         rowless_filter_detail::FilterComputation<engine::ir::ResolvedVar>(false).where(filter);
}

bool filter_may_fail(const engine::ir::ResolvedWhereIR& filter) {
  return rowless_filter_detail::FilterComputation<engine::ir::ResolvedVar>(true).where(filter);
}

bool filter_may_fail(const engine::ir::WhereIR& filter) {
  return rowless_filter_detail::FilterComputation<engine::ir::SymbolicVar>(true).where(filter);
}

bool value_may_fail(const engine::ir::ResolvedIRExpr& value) {
  // Calls plain_operand directly because a bare value has no predicate around it; this matches
  // what access() does for an expression operand with over_rows set.
  return !rowless_filter_detail::FilterComputation<engine::ir::ResolvedVar>(true).plain_operand(value);
}

bool value_may_fail(const engine::ir::IRExpr& value) {
  return !rowless_filter_detail::FilterComputation<engine::ir::SymbolicVar>(true).plain_operand(value);
}

}  // namespace zarn::sql::read
