#pragma once
// The direct sub-expressions of syntax-tree nodes, in source order: the one
// list of an expression's children that every walk over the tree builds on.
// Every alternative is named (no catch-all), so a new alternative of
// Expression, Clause or their parts fails to compile here until its children
// are listed.
//
// These visit one level only: they neither allocate nor recurse (an EXISTS
// with a subquery lists the expressions of its clauses, which is one level
// down). Walks over whole trees keep their own stack, as walk_expression
// does: trees can nest far deeper than the machine stack allows.
//
// Each function takes a const or a mutable node and hands out the children
// with the same constness. The `visit_*` forms hand a property list (a
// pattern element's properties, a map literal's entries) to on_properties
// whole, so a rewrite can replace the list; the `for_each_*` forms hand out
// the values of its entries instead.
//
// The key of a property access names the property; it is not a read of a
// variable and is not a child, unless it is computed (neither a name nor a
// string literal).

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "ql/ast/syntax_tree.h"
#include "types/overload.h"

namespace zarn::ql {

// Whether a property access key is given by name (n.key or n['key']).
inline bool is_named_property_key(const Expression& key) noexcept {
  if (std::holds_alternative<VarE>(key.node)) return true;
  const auto* literal = std::get_if<PrimV>(&key.node);
  return literal != nullptr && std::holds_alternative<std::string>(*literal);
}

namespace detail {

// T with the constness of Node.
template <class Node, class T>
using Like = std::conditional_t<std::is_const_v<Node>, const T, T>;

template <class Node, class T>
concept TreeNode = std::same_as<std::remove_const_t<Node>, T>;

// Hands each entry's value of a property list to f.
template <class F>
auto entry_values(F& f) {
  return [&f](auto& entries) {
    for (auto& entry : entries) f(entry.value);
  };
}

}  // namespace detail

// The range bounds of variable-length relationships, then the properties of
// every element, element by element.
template <class Atoms, class OnExpression, class OnProperties>
  requires detail::TreeNode<Atoms, std::vector<PatternAtom>>
void visit_pattern_children(Atoms& atoms, OnExpression&& on_expression, OnProperties&& on_properties) {
  for (auto& atom : atoms) {
    std::visit(types::Overload{
                   [&](detail::Like<Atoms, NodePattern>& node) { on_properties(node.properties); },
                   [&](detail::Like<Atoms, RelationPattern>& rel) {
                     if (rel.range) {
                       if (rel.range->start) on_expression(**rel.range->start);
                       if (rel.range->end) on_expression(**rel.range->end);
                     }
                     on_properties(rel.properties);
                   },
               },
               atom);
  }
}

template <class Paths, class OnExpression, class OnProperties>
  requires detail::TreeNode<Paths, std::vector<PathPattern>>
void visit_path_children(Paths& paths, OnExpression&& on_expression, OnProperties&& on_properties) {
  for (auto& path : paths) visit_pattern_children(path.pattern, on_expression, on_properties);
}

// Every expression a clause holds, in source order: patterns, WHERE,
// projection items, ORDER BY keys, SKIP, LIMIT, write items, procedure
// arguments.
template <class ClauseNode, class OnExpression, class OnProperties>
  requires detail::TreeNode<ClauseNode, Clause>
void visit_clause_children(ClauseNode& clause, OnExpression&& on_expression, OnProperties&& on_properties) {
  using detail::Like;
  const auto where = [&](auto& condition) {
    if (condition) on_expression(condition->predicate);
  };
  const auto match = [&](Like<ClauseNode, MatchClause>& m) {
    visit_path_children(m.pattern, on_expression, on_properties);
    where(m.where_);
  };
  const auto all = [&](auto& items) {
    for (auto& e : items) on_expression(e);
  };
  const auto projection_tail = [&](auto& c) {
    for (auto& item : c.order_by) on_expression(item.expr);
    if (c.skip) on_expression(c.skip->count);
    if (c.limit) on_expression(c.limit->count);
  };
  std::visit(types::Overload{
                 [&](Like<ClauseNode, MatchClause>& c) { match(c); },
                 [&](Like<ClauseNode, OptionalMatchClause>& c) { match(c.match_); },
                 [&](Like<ClauseNode, MandatoryMatchClause>& c) { match(c.match_); },
                 [&](Like<ClauseNode, CreateClause>& c) {
                   visit_path_children(c.patterns, on_expression, on_properties);
                 },
                 [&](Like<ClauseNode, MergeClause>& c) {
                   visit_pattern_children(c.pattern.pattern, on_expression, on_properties);
                   all(c.on_create_set);
                   all(c.on_match_set);
                 },
                 [&](Like<ClauseNode, SetClause>& c) { all(c.items); },
                 [&](Like<ClauseNode, WithClause>& c) {
                   all(c.exprs);
                   where(c.where_);
                   projection_tail(c);
                 },
                 [&](Like<ClauseNode, ReturnClause>& c) {
                   all(c.exprs);
                   projection_tail(c);
                 },
                 [&](Like<ClauseNode, UnwindClause>& c) { on_expression(c.expr); },
                 [&](Like<ClauseNode, FulltextQueryNodesClause>& c) {
                   on_expression(c.index_name);
                   on_expression(c.query);
                   if (c.limit) on_expression(*c.limit);
                   where(c.where_);
                 },
                 [&](Like<ClauseNode, VectorQueryNodesClause>& c) {
                   on_expression(c.index_name);
                   on_expression(c.k);
                   on_expression(c.query);
                   where(c.where_);
                 },
                 [&](Like<ClauseNode, DeleteClause>& c) { all(c.exprs); },
                 [&](Like<ClauseNode, DetachDeleteClause>& c) { all(c.exprs); },
             },
             clause);
}

// The direct sub-expressions of e, in source order. Pattern predicates and
// pattern comprehensions give their pattern's children; EXISTS gives its
// pattern's children and WHERE, or the children of its subquery's clauses.
template <class Expr, class OnExpression, class OnProperties>
  requires detail::TreeNode<Expr, Expression>
void visit_children(Expr& e, OnExpression&& on_expression, OnProperties&& on_properties) {
  using detail::Like;
  const auto operands = [&](auto& op) {
    on_expression(*op.left);
    if (op.right) on_expression(**op.right);
  };
  const auto optional = [&](auto& child) {
    if (child) on_expression(**child);
  };
  const auto whens = [&](auto& items) {
    for (auto& w : items) {
      on_expression(*w.predicate_or_value);
      on_expression(*w.result);
    }
  };
  const auto where = [&](auto& condition) {
    if (condition) on_expression(condition->predicate);
  };
  std::visit(
      types::Overload{
          [&](Like<Expr, StringOpExpr>& x) { operands(x); },
          [&](Like<Expr, ListOpExpr>& x) { operands(x); },
          [&](Like<Expr, PrimV>&) {},
          [&](Like<Expr, ListV>& x) {
            for (auto& element : x.elements) on_expression(element);
          },
          [&](Like<Expr, ListComprehension>& x) {
            on_expression(*x.iterator.expression);
            optional(x.condition);
            optional(x.transform);
          },
          [&](Like<Expr, Box<PatternComprehension>>& x) {
            visit_pattern_children(x->pattern, on_expression, on_properties);
            where(x->where_);
            on_expression(*x->expr);
          },
          [&](Like<Expr, CaseExpr>& x) {
            std::visit(types::Overload{
                           [&](Like<Expr, SCase>& c) {
                             on_expression(*c.test);
                             whens(c.when);
                             on_expression(*c.else_);
                           },
                           [&](Like<Expr, GCase>& c) {
                             whens(c.when);
                             on_expression(*c.else_);
                           },
                       },
                       x);
          },
          [&](Like<Expr, Alias>& x) { on_expression(*x.expr); },
          [&](Like<Expr, ComparisonExpr>& x) { operands(x); },
          [&](Like<Expr, BooleanExpr>& x) { operands(x); },
          [&](Like<Expr, ArithmeticExpr>& x) { operands(x); },
          [&](Like<Expr, VarE>&) {},
          [&](Like<Expr, FunctionE>& x) {
            for (auto& arg : x.args) on_expression(arg);
          },
          [&](Like<Expr, GeneralExpr>& x) {
            std::visit(types::Overload{
                           [&](Like<Expr, PlusPrime>& g) {
                             on_expression(*g.left);
                             on_expression(*g.right);
                           },
                           [&](Like<Expr, PropertyAccess>& g) {
                             on_expression(*g.base);
                             if (!is_named_property_key(*g.key)) on_expression(*g.key);
                           },
                           [&](Like<Expr, ListAccess>& g) {
                             on_expression(*g.list);
                             on_expression(*g.index);
                           },
                           [&](Like<Expr, ListSlice>& g) {
                             on_expression(*g.list);
                             optional(g.range.start);
                             optional(g.range.end);
                           },
                           [&](Like<Expr, Assign>& g) {
                             on_expression(*g.target);
                             on_expression(*g.value);
                           },
                           [&](Like<Expr, PlusAssign>& g) {
                             on_expression(*g.target);
                             on_expression(*g.value);
                           },
                           [&](Like<Expr, AddLabels>& g) { on_expression(*g.target); },
                           [&](Like<Expr, RemoveLabels>& g) { on_expression(*g.target); },
                       },
                       x);
          },
          [&](Like<Expr, ParameterE>&) {},
          [&](Like<Expr, ArithFoldError>&) {},
          [&](Like<Expr, MapE>& x) { on_properties(x.entries); },
          [&](Like<Expr, PatternPredicate>& x) { visit_pattern_children(x.pattern, on_expression, on_properties); },
          [&](Like<Expr, Box<ExistentialBody>>& x) {
            std::visit(types::Overload{
                           [&](Like<Expr, ExistentialPatternWhere>& body) {
                             visit_path_children(body.pattern, on_expression, on_properties);
                             where(body.where_);
                           },
                           [&](Like<Expr, RegularQuery>& body) {
                             for (auto& clause : body.clauses)
                               visit_clause_children(clause, on_expression, on_properties);
                           },
                       },
                       x->node);
          },
      },
      e.node);
}

template <class Atoms, class F>
  requires detail::TreeNode<Atoms, std::vector<PatternAtom>>
void for_each_pattern_child(Atoms& atoms, F&& f) {
  visit_pattern_children(atoms, f, detail::entry_values(f));
}

template <class Paths, class F>
  requires detail::TreeNode<Paths, std::vector<PathPattern>>
void for_each_path_child(Paths& paths, F&& f) {
  visit_path_children(paths, f, detail::entry_values(f));
}

template <class ClauseNode, class F>
  requires detail::TreeNode<ClauseNode, Clause>
void for_each_clause_child(ClauseNode& clause, F&& f) {
  visit_clause_children(clause, f, detail::entry_values(f));
}

template <class Expr, class F>
  requires detail::TreeNode<Expr, Expression>
void for_each_child(Expr& e, F&& f) {
  visit_children(e, f, detail::entry_values(f));
}

enum class WalkStep { Continue, SkipChildren, Stop };

// Visits root and its sub-expressions in pre-order, source order; visit
// returns whether to descend, skip the node's children or stop. True unless
// stopped. Depth lives on one heap stack, so a chain of any length is safe.
template <class Visit>
bool walk_expression(const Expression& root, Visit&& visit) {
  std::vector<const Expression*> stack{&root};
  while (!stack.empty()) {
    const Expression* e = stack.back();
    stack.pop_back();
    const WalkStep step = visit(*e);
    if (step == WalkStep::Stop) return false;
    if (step == WalkStep::SkipChildren) continue;
    const std::size_t first_child = stack.size();
    for_each_child(*e, [&](const Expression& child) { stack.push_back(&child); });
    std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(first_child), stack.end());  // first child on top
  }
  return true;
}

}  // namespace zarn::ql
