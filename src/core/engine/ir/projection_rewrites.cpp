/*
 * Holds separate recursive walks over expression trees: one puts aliased expressions in place of
 * variables, one moves nested aggregate calls out into hidden columns, and one checks that names
 * are defined. The two rewrites work in place on a copy made by their public function, so the
 * caller's tree stays as it was. Each of these walks carries a depth counter that starts at zero
 * for each public call and is guarded at every level, and too deep a tree is reported as an
 * invalid query.
 */
#include "core/engine/ir/projection_rewrites.h"

#include "core/engine/ir/ir_depth.h"
#include "ql/ast/expression_children.h"

namespace zarn::engine::ir {

namespace projection_rewriting {

void replace_alias_vars_in_place(ql::Expression& expr, const std::unordered_map<std::string, ql::Expression>& aliases,
                         std::size_t& depth) {
  DepthGuard guard(depth, ErrorKind::InvalidQuery);
  if (const std::string* name = var_name(expr)) {
    // The expression put in is not walked again, so an alias that mentions its own name ends after
    // one step: with a standing for a + 1, a * 2 becomes (a + 1) * 2.
    if (const auto it = aliases.find(*name); it != aliases.end()) expr = it->second;
    return;
  }
  // These forms can bind names of their own, and a name bound inside may equal an alias without
  // meaning it, so nothing below them is replaced.
  switch (expr.kind()) {
    case ql::ExpressionKind::ListComprehensionE:
    case ql::ExpressionKind::PatternComprehensionE:
    case ql::ExpressionKind::PatternPredicateE:
    case ql::ExpressionKind::ExistentialSubqueryE:
      return;
    default: break;
  }
  if (auto* general = std::get_if<ql::GeneralExpr>(&expr.node)) {
    if (auto* access = std::get_if<ql::PropertyAccess>(general)) {
      replace_alias_vars_in_place(*access->base, aliases, depth);
      return;
    }
  }
  ql::for_each_child(expr, [&](ql::Expression& child) { replace_alias_vars_in_place(child, aliases, depth); });
}

class AggregateHoister {
 public:
  AggregateHoister(std::size_t& counter, const std::function<bool(const std::string&)>& is_aggregate)
      : counter_(counter), is_aggregate_(is_aggregate) {}

  // `top` is true only for the item itself and for what its alias wraps. With the counter at 0,
  // count(x) + 1 AS c becomes __agg_0 + 1 AS c and count(x) goes to `hidden`, while count(x) AS c
  // stays whole.
  void hoist(ql::Expression& expr, bool top, std::vector<ql::Expression>& hidden) {
    DepthGuard guard(depth_, ErrorKind::InvalidQuery);
    switch (expr.kind()) {
      case ql::ExpressionKind::StringOpE:
      case ql::ExpressionKind::ListOpE:
      case ql::ExpressionKind::PatternComprehensionE:
      case ql::ExpressionKind::PatternPredicateE:
      case ql::ExpressionKind::ExistentialSubqueryE:
        return;
      case ql::ExpressionKind::AliasE:
        hoist(*std::get<ql::Alias>(expr.node).expr, top, hidden);
        return;
      default: break;
    }
    if (const auto* call = std::get_if<ql::FunctionE>(&expr.node); call != nullptr && !top && is_aggregate_(call->name)) {
      std::string name = "__agg_" + std::to_string(counter_++);
      // The call must be moved out before `expr` is overwritten with the variable. The name is
      // copied into the variable first and moved into the alias last, so both carry the same text.
      // The call taken out is not walked further.
      ql::Expression taken = std::move(expr);
      expr = ql::VarE{name};
      hidden.emplace_back(ql::Alias{Box<ql::Expression>(std::move(taken)), std::move(name)});
      return;
    }
    ql::for_each_child(expr, [&](ql::Expression& child) { hoist(child, false, hidden); });
  }

 private:
  // Both references belong to the caller, so a hoister must not outlive the call that made it.
  // Counting through the reference keeps the numbers distinct from one item to the next.
  std::size_t& counter_;
  const std::function<bool(const std::string&)>& is_aggregate_;
  std::size_t depth_ = 0;
};

class DefinedVarsCheck {
 public:
  DefinedVarsCheck(const NameSet& graph_vars, const NameSet& names) : graph_vars_(graph_vars), names_(names) {}

  void check(const ql::Expression& expr) {
    DepthGuard guard(depth_, ErrorKind::InvalidQuery);
    if (const std::string* name = var_name(expr)) {
      if (*name == "*" || graph_vars_.contains(*name) || names_.contains(*name) || in_local_scope(*name)) return;
      throw invalid_query("undefined variable '" + *name + "'");
    }
    if (const auto* c = std::get_if<ql::ListComprehension>(&expr.node)) {
      // The list is checked before the iterator comes into scope, so in [x IN x | x] the x after
      // IN must be defined outside.
      check(*c->iterator.expression);
      locals_.push_back(c->iterator.var);
      if (c->condition) check(**c->condition);
      if (c->transform) check(**c->transform);
      locals_.pop_back();
      return;
    }
    if (const auto* boxed = std::get_if<Box<ql::PatternComprehension>>(&expr.node)) {
      const ql::PatternComprehension& c = **boxed;
      // A pattern adds as many names as it has named elements, so the old length is kept and
      // restored at the end. All of them are in scope before the predicate and the result are
      // checked.
      const std::size_t mark = locals_.size();
      if (c.var_assign) locals_.push_back(*c.var_assign);
      for (const ql::PatternAtom& atom : c.pattern) {
        std::visit([this](const auto& element) {
          if (element.var) locals_.push_back(*element.var);
        }, atom);
      }
      if (c.where_) check(c.where_->predicate);
      check(*c.expr);
      locals_.resize(mark);
      return;
    }
    // Patterns and EXISTS bodies bind names of their own; they are checked
    // where they are lowered.
    if (expr.kind() == ql::ExpressionKind::PatternPredicateE || expr.kind() == ql::ExpressionKind::ExistentialSubqueryE) {
      return;
    }
    ql::for_each_child(expr, [this](const ql::Expression& child) { check(child); });
  }

 private:
  bool in_local_scope(const std::string& name) const {
    for (const auto& local : locals_) {
      if (local == name) return true;
    }
    return false;
  }

  const NameSet& graph_vars_;
  const NameSet& names_;
  // Used as a stack. An inner name equal to an outer one is pushed a second time, so dropping the
  // inner one leaves the outer still defined.
  std::vector<std::string> locals_;
  std::size_t depth_ = 0;
};

}  // namespace projection_rewriting

// Names made by the hoister, such as "__agg_0", therefore count as hidden.
bool is_visible_name(std::string_view name) noexcept { return !name.starts_with("__"); }

ql::Expression replace_alias_vars(const ql::Expression& expr,
                                  const std::unordered_map<std::string, ql::Expression>& aliases) {
  ql::Expression copy = expr;
  std::size_t depth = 0;
  projection_rewriting::replace_alias_vars_in_place(copy, aliases, depth);
  return copy;
}

HoistedItem hoist_nested_aggregates(const ql::Expression& item, std::size_t& counter,
                                    const std::function<bool(const std::string&)>& is_aggregate) {
  HoistedItem out{item, {}};
  projection_rewriting::AggregateHoister(counter, is_aggregate).hoist(out.item, true, out.hidden);
  return out;
}

void check_defined_vars(const ql::Expression& expr, const NameSet& graph_vars, const NameSet& names) {
  projection_rewriting::DefinedVarsCheck(graph_vars, names).check(expr);
}

bool expr_has_pattern(const ql::Expression& expr) {
  // The walk stops at the first pattern form it meets, and the negation turns that early stop into
  // true.
  return !ql::walk_expression(expr, [](const ql::Expression& e) {
    switch (e.kind()) {
      case ql::ExpressionKind::PatternComprehensionE:
      case ql::ExpressionKind::PatternPredicateE:
      case ql::ExpressionKind::ExistentialSubqueryE:
        return ql::WalkStep::Stop;
      default: return ql::WalkStep::Continue;
    }
  });
}

}  // namespace zarn::engine::ir
