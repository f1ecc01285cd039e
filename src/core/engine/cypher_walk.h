#pragma once
// The sub-expressions of syntax-tree nodes, in source order, and a pre-order
// walk over an expression that keeps depth on the heap: a left-deep chain of
// 100,000 operators costs no machine stack.
//
// The key of a property access names the property; it is not a read of a
// variable and is not a child, unless it is computed (neither a name nor a
// string literal).

#include <vector>

#include "ql/ast/syntax_tree.h"
#include "types/overload.h"

namespace zarn::engine {

// Whether a property access key is given by name (n.key or n['key']).
bool is_named_property_key(const ql::Expression& key) noexcept;

// The property values of every element, and the range bounds of
// variable-length relationships (bounds first).
template <class F>
void for_each_pattern_child(const std::vector<ql::PatternAtom>& atoms, F&& f) {
  for (const ql::PatternAtom& atom : atoms) {
    if (const auto* rel = std::get_if<ql::RelationPattern>(&atom)) {
      if (rel->range) {
        if (rel->range->start) f(**rel->range->start);
        if (rel->range->end) f(**rel->range->end);
      }
      for (const ql::MapEntry& entry : rel->properties) f(entry.value);
    } else {
      for (const ql::MapEntry& entry : std::get<ql::NodePattern>(atom).properties) f(entry.value);
    }
  }
}

template <class F>
void for_each_path_child(const std::vector<ql::PathPattern>& paths, F&& f) {
  for (const ql::PathPattern& path : paths) for_each_pattern_child(path.pattern, f);
}

// Every expression a clause holds, in source order: patterns, WHERE,
// projection items, ORDER BY keys, SKIP, LIMIT, write items, procedure
// arguments.
template <class F>
void for_each_clause_child(const ql::Clause& clause, F&& f) {
  const auto match = [&](const ql::MatchClause& m) {
    for_each_path_child(m.pattern, f);
    if (m.where_) f(m.where_->predicate);
  };
  const auto all = [&](const std::vector<ql::Expression>& items) {
    for (const ql::Expression& e : items) f(e);
  };
  const auto sort = [&](const std::vector<ql::SortItem>& items) {
    for (const ql::SortItem& item : items) f(item.expr);
  };
  std::visit(types::Overload{
                 [&](const ql::MatchClause& c) { match(c); },
                 [&](const ql::OptionalMatchClause& c) { match(c.match_); },
                 [&](const ql::MandatoryMatchClause& c) { match(c.match_); },
                 [&](const ql::CreateClause& c) { for_each_path_child(c.patterns, f); },
                 [&](const ql::MergeClause& c) {
                   for_each_pattern_child(c.pattern.pattern, f);
                   all(c.on_create_set);
                   all(c.on_match_set);
                 },
                 [&](const ql::SetClause& c) { all(c.items); },
                 [&](const ql::WithClause& c) {
                   all(c.exprs);
                   if (c.where_) f(c.where_->predicate);
                   sort(c.order_by);
                   if (c.skip) f(c.skip->count);
                   if (c.limit) f(c.limit->count);
                 },
                 [&](const ql::ReturnClause& c) {
                   all(c.exprs);
                   sort(c.order_by);
                   if (c.skip) f(c.skip->count);
                   if (c.limit) f(c.limit->count);
                 },
                 [&](const ql::UnwindClause& c) { f(c.expr); },
                 [&](const ql::FulltextQueryNodesClause& c) {
                   f(c.index_name);
                   f(c.query);
                   if (c.limit) f(*c.limit);
                   if (c.where_) f(c.where_->predicate);
                 },
                 [&](const ql::VectorQueryNodesClause& c) {
                   f(c.index_name);
                   f(c.k);
                   f(c.query);
                   if (c.where_) f(c.where_->predicate);
                 },
                 [&](const ql::DeleteClause& c) { all(c.exprs); },
                 [&](const ql::DetachDeleteClause& c) { all(c.exprs); },
             },
             clause);
}

// The direct sub-expressions of e, in source order. Pattern predicates and
// pattern comprehensions give their pattern's children; EXISTS gives its
// pattern's children and WHERE, or the children of its subquery's clauses.
template <class F>
void for_each_child(const ql::Expression& e, F&& f) {
  const auto operands = [&](const auto& op) {
    f(*op.left);
    if (op.right) f(**op.right);
  };
  const auto whens = [&](const std::vector<ql::When>& items) {
    for (const ql::When& w : items) {
      f(*w.predicate_or_value);
      f(*w.result);
    }
  };
  std::visit(
      types::Overload{
          [&](const ql::StringOpExpr& x) { operands(x); },
          [&](const ql::ListOpExpr& x) { operands(x); },
          [&](const ql::PrimV&) {},
          [&](const ql::ListV& x) {
            for (const ql::Expression& element : x.elements) f(element);
          },
          [&](const ql::ListComprehension& x) {
            f(*x.iterator.expression);
            if (x.condition) f(**x.condition);
            if (x.transform) f(**x.transform);
          },
          [&](const types::Box<ql::PatternComprehension>& x) {
            for_each_pattern_child((*x).pattern, f);
            if ((*x).where_) f((*x).where_->predicate);
            f(*(*x).expr);
          },
          [&](const ql::CaseExpr& x) {
            std::visit(types::Overload{
                           [&](const ql::SCase& c) {
                             f(*c.test);
                             whens(c.when);
                             f(*c.else_);
                           },
                           [&](const ql::GCase& c) {
                             whens(c.when);
                             f(*c.else_);
                           },
                       },
                       x);
          },
          [&](const ql::Alias& x) { f(*x.expr); },
          [&](const ql::ComparisonExpr& x) { operands(x); },
          [&](const ql::BooleanExpr& x) { operands(x); },
          [&](const ql::ArithmeticExpr& x) { operands(x); },
          [&](const ql::VarE&) {},
          [&](const ql::FunctionE& x) {
            for (const ql::Expression& arg : x.args) f(arg);
          },
          [&](const ql::GeneralExpr& x) {
            std::visit(types::Overload{
                           [&](const ql::PlusPrime& g) {
                             f(*g.left);
                             f(*g.right);
                           },
                           [&](const ql::PropertyAccess& g) {
                             f(*g.base);
                             if (!is_named_property_key(*g.key)) f(*g.key);
                           },
                           [&](const ql::ListAccess& g) {
                             f(*g.list);
                             f(*g.index);
                           },
                           [&](const ql::ListSlice& g) {
                             f(*g.list);
                             if (g.range.start) f(**g.range.start);
                             if (g.range.end) f(**g.range.end);
                           },
                           [&](const ql::Assign& g) {
                             f(*g.target);
                             f(*g.value);
                           },
                           [&](const ql::PlusAssign& g) {
                             f(*g.target);
                             f(*g.value);
                           },
                           [&](const ql::AddLabels& g) { f(*g.target); },
                           [&](const ql::RemoveLabels& g) { f(*g.target); },
                       },
                       x);
          },
          [&](const ql::ParameterE&) {},
          [&](const ql::ArithFoldError&) {},
          [&](const ql::MapE& x) {
            for (const ql::MapEntry& entry : x.entries) f(entry.value);
          },
          [&](const ql::PatternPredicate& x) { for_each_pattern_child(x.pattern, f); },
          [&](const types::Box<ql::ExistentialBody>& x) {
            std::visit(types::Overload{
                           [&](const ql::ExistentialPatternWhere& body) {
                             for_each_path_child(body.pattern, f);
                             if (body.where_) f(body.where_->predicate);
                           },
                           [&](const ql::RegularQuery& body) {
                             for (const ql::Clause& clause : body.clauses) for_each_clause_child(clause, f);
                           },
                       },
                       (*x).node);
          },
      },
      e.node);
}

enum class WalkStep { Continue, SkipChildren, Stop };

// Visits root and its sub-expressions in pre-order, source order; visit
// returns whether to descend, skip the node's children or stop. True unless
// stopped.
template <class Visit>
bool walk_expression(const ql::Expression& root, Visit&& visit) {
  std::vector<const ql::Expression*> stack{&root};
  std::vector<const ql::Expression*> children;
  while (!stack.empty()) {
    const ql::Expression* e = stack.back();
    stack.pop_back();
    const WalkStep step = visit(*e);
    if (step == WalkStep::Stop) return false;
    if (step == WalkStep::SkipChildren) continue;
    children.clear();
    for_each_child(*e, [&](const ql::Expression& child) { children.push_back(&child); });
    stack.insert(stack.end(), children.rbegin(), children.rend());
  }
  return true;
}

}  // namespace zarn::engine
