/*
 * Replaces WITH aliases by their expressions and answers yes-or-no questions about the variables
 * and calls in a tree. Both kinds of walk get a node's direct children from for_each_fold_child
 * and keep the pending nodes on an explicit stack instead of recursing. The questions stop at the
 * first node that matches, and the comparison of sort lists is built on the substitution.
 */
#include "core/engine/ir/with_fold.h"

#include <utility>

#include "core/engine/segment_visitors.h"
#include "ql/ast/expression_children.h"
#include "ql/ast/debug_text.h"
#include "types/overload.h"

namespace zarn::engine::ir {

namespace {

// The children the fold walks enter, as listed in the header.
template <class Expr, class F>
void for_each_fold_child(Expr& e, bool with_property_key, F&& f) {
  using ql::detail::Like;
  // Expr is const for the questions and mutable for the substitution, so one list of children
  // serves both.
  const auto operands = [&f](auto& op) {
    f(*op.left);
    if (op.right) f(**op.right);
  };
  std::visit(
      types::Overload{
          [&](Like<Expr, ql::StringOpExpr>& x) { operands(x); },
          [&](Like<Expr, ql::ListOpExpr>& x) { operands(x); },
          [&](Like<Expr, ql::ListV>& x) {
            for (auto& element : x.elements) f(element);
          },
          [&](Like<Expr, ql::Alias>& x) { f(*x.expr); },
          [&](Like<Expr, ql::ComparisonExpr>& x) { operands(x); },
          [&](Like<Expr, ql::BooleanExpr>& x) { operands(x); },
          [&](Like<Expr, ql::ArithmeticExpr>& x) { operands(x); },
          [&](Like<Expr, ql::FunctionE>& x) {
            for (auto& arg : x.args) f(arg);
          },
          [&](Like<Expr, ql::MapE>& x) {
            for (auto& entry : x.entries) f(entry.value);
          },
          [&](Like<Expr, ql::GeneralExpr>& x) {
            std::visit(types::Overload{
                           [&](Like<Expr, ql::PropertyAccess>& g) {
                             f(*g.base);
                             // A key written as a name is a variable node. With an alias age
                             // standing for m.years, substituting here would turn the key of n.age
                             // into m.years, so the substitution passes false.
                             if (with_property_key) f(*g.key);
                           },
                           [&](Like<Expr, ql::ListSlice>& g) {
                             f(*g.list);
                             if (g.range.start) f(**g.range.start);
                             if (g.range.end) f(**g.range.end);
                           },
                           [&](Like<Expr, ql::AddLabels>& g) { f(*g.target); },
                           [&](Like<Expr, ql::RemoveLabels>&) {},
                           [&](auto& g) {  // PlusPrime, ListAccess, Assign, PlusAssign
                             // The binding compiles only for operators with exactly two members,
                             // and both are entered. A new two-member operator would land here
                             // without notice.
                             auto& [first, second] = g;
                             f(*first);
                             f(*second);
                           },
                       },
                       x);
          },
          [&](auto&) {},
      },
      e.node);
}

// True when `hit` holds for some node the fold walk reaches; each node
// comes with whether it is the top (through AS).
template <class Hit>
bool any_fold_node(const ql::Expression& root, bool top, Hit&& hit) {
  // Children are taken last first, which does not affect the answer, since one hit anywhere
  // decides it.
  std::vector<std::pair<const ql::Expression*, bool>> stack{{&root, top}};
  while (!stack.empty()) {
    const auto [e, at_top] = stack.back();
    stack.pop_back();
    if (hit(*e, at_top)) return true;
    // Only AS hands the top position down. In x AS y the variable x is still at the top; in x + 1
    // AS y the sum is, and x is not.
    const bool child_top = at_top && e->kind() == ql::ExpressionKind::AliasE;
    for_each_fold_child(*e, true,
                        [&](const ql::Expression& child) { stack.emplace_back(&child, child_top); });
  }
  return false;
}

}  // namespace

ql::Expression substitute_aliases(const ql::Expression& expression, const AliasExpressions& aliases) {
  ql::Expression out = expression;
  std::vector<ql::Expression*> stack{&out};
  while (!stack.empty()) {
    ql::Expression* e = stack.back();
    stack.pop_back();
    if (const auto* var = std::get_if<ql::VarE>(&e->node)) {
      // The replacement is not pushed, so with a standing for b and b for a, a + b becomes b + a
      // and the walk ends. Overwriting is harmless to the stack because a variable has no children
      // that could be waiting on it.
      if (auto found = aliases.find(var->name); found != aliases.end()) *e = found->second;
      continue;
    }
    for_each_fold_child(*e, false, [&stack](ql::Expression& child) { stack.push_back(&child); });
  }
  return out;
}

ql::Expression substitute_sort_expr(const ql::Expression& expression, const AliasExpressions& aliases) {
  // With x standing for n.age, ORDER BY x stays, while ORDER BY x + 1 becomes n.age + 1.
  if (const auto* var = std::get_if<ql::VarE>(&expression.node); var && aliases.contains(var->name)) {
    return expression;
  }
  return substitute_aliases(expression, aliases);
}

bool expr_mentions_var(const ql::Expression& expression, std::string_view name) {
  // The expression itself is tested as well as what lies below it. Property keys are walked, so
  // n.age mentions both n and age.
  return any_fold_node(expression, false, [name](const ql::Expression& e, bool) {
    const auto* var = std::get_if<ql::VarE>(&e.node);
    return var != nullptr && var->name == name;
  });
}

bool expr_has_aggregate_call(const ql::Expression& expression) {
  // Calls that are not aggregates are searched through their arguments, so toString(count(n))
  // gives true.
  return any_fold_node(expression, false, [](const ql::Expression& e, bool) {
    const auto* call = std::get_if<ql::FunctionE>(&e.node);
    return call != nullptr && is_aggregate_call(*call);
  });
}

bool expr_uses_vars_nested(const ql::Expression& expression,
                           const std::unordered_set<std::string>& names, bool top) {
  // For names holding x and top set, x AS y gives false and x + 1 AS y gives true. With top unset,
  // a bare x counts too.
  return any_fold_node(expression, top, [&names](const ql::Expression& e, bool at_top) {
    const auto* var = std::get_if<ql::VarE>(&e.node);
    return var != nullptr && !at_top && names.contains(var->name);
  });
}

bool sort_lists_equal_substituted(const std::vector<ql::SortItem>& a,
                                  const std::vector<ql::SortItem>& b,
                                  const AliasExpressions& aliases) {
  // Equal sizes make b[i] valid below; two empty lists are equal.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].order != b[i].order) return false;
    // With x standing for n.age, the keys x + 1 and n.age + 1 match. A bare x is left as it is on
    // either side, so it is compared as x and not as n.age.
    if (ql::debug_expression(substitute_sort_expr(a[i].expr, aliases)) !=
        ql::debug_expression(substitute_sort_expr(b[i].expr, aliases))) {
      return false;
    }
  }
  return true;
}

}  // namespace zarn::engine::ir
