#include "core/params/tree_items.h"

#include "types/overload.h"

namespace zarn::params {
namespace {

using ql::Expression;


void add(TreeItems& out, Expression& e) { out.emplace_back(&e); }
void add(TreeItems& out, std::optional<Expression>& e) {
  if (e) out.emplace_back(&*e);
}
void add(TreeItems& out, types::Box<Expression>& e) { out.emplace_back(&*e); }
void add(TreeItems& out, std::optional<types::Box<Expression>>& e) {
  if (e) out.emplace_back(&**e);
}
void add(TreeItems& out, std::vector<Expression>& list) {
  for (auto& e : list) out.emplace_back(&e);
}
void add(TreeItems& out, std::optional<ql::Where>& where) {
  if (where) out.emplace_back(&where->predicate);
}
void add(TreeItems& out, std::vector<ql::SortItem>& items) {
  for (auto& item : items) out.emplace_back(&item.expr);
}

void add_atoms(TreeItems& out, std::vector<ql::PatternAtom>& atoms) {
  for (auto& atom : atoms) {
    if (auto* node = std::get_if<ql::NodePattern>(&atom)) {
      out.emplace_back(&node->properties);
    } else {
      auto& rel = std::get<ql::RelationPattern>(atom);
      out.emplace_back(&rel.properties);
      if (rel.range) {
        add(out, rel.range->start);
        add(out, rel.range->end);
      }
    }
  }
}

void add_paths(TreeItems& out, std::vector<ql::PathPattern>& paths) {
  for (auto& path : paths) add_atoms(out, path.pattern);
}

void add_match(TreeItems& out, ql::MatchClause& m) {
  add_paths(out, m.pattern);
  add(out, m.where_);
}

void add_clause(TreeItems& out, ql::Clause& clause) {
  std::visit(types::Overload{
                 [&](ql::MatchClause& c) { add_match(out, c); },
                 [&](ql::OptionalMatchClause& c) { add_match(out, c.match_); },
                 [&](ql::MandatoryMatchClause& c) { add_match(out, c.match_); },
                 [&](ql::CreateClause& c) { add_paths(out, c.patterns); },
                 [&](ql::MergeClause& c) {
                   add_atoms(out, c.pattern.pattern);
                   add(out, c.on_create_set);
                   add(out, c.on_match_set);
                 },
                 [&](ql::SetClause& c) { add(out, c.items); },
                 [&](ql::WithClause& c) {
                   add(out, c.exprs);
                   add(out, c.where_);
                   add(out, c.order_by);
                   if (c.skip) add(out, c.skip->count);
                   if (c.limit) add(out, c.limit->count);
                 },
                 [&](ql::ReturnClause& c) {
                   add(out, c.exprs);
                   add(out, c.order_by);
                   if (c.skip) add(out, c.skip->count);
                   if (c.limit) add(out, c.limit->count);
                 },
                 [&](ql::UnwindClause& c) { add(out, c.expr); },
                 [&](ql::FulltextQueryNodesClause& c) {
                   add(out, c.index_name);
                   add(out, c.query);
                   add(out, c.limit);
                   add(out, c.where_);
                 },
                 [&](ql::VectorQueryNodesClause& c) {
                   add(out, c.index_name);
                   add(out, c.k);
                   add(out, c.query);
                   add(out, c.where_);
                 },
                 [&](ql::DeleteClause& c) { add(out, c.exprs); },
                 [&](ql::DetachDeleteClause& c) { add(out, c.exprs); },
             },
             clause);
}

template <class Op>
void add_operator(TreeItems& out, ql::OperatorExpr<Op>& e) {
  add(out, e.left);
  add(out, e.right);
}

void add_when(TreeItems& out, std::vector<ql::When>& whens) {
  for (auto& w : whens) {
    add(out, w.predicate_or_value);
    add(out, w.result);
  }
}

// The operands of a composite expression, in source order.
void add_operands(TreeItems& out, Expression& e) {
  std::visit(
      types::Overload{
          [&](ql::StringOpExpr& x) { add_operator(out, x); },
          [&](ql::ListOpExpr& x) { add_operator(out, x); },
          [&](ql::ComparisonExpr& x) { add_operator(out, x); },
          [&](ql::BooleanExpr& x) { add_operator(out, x); },
          [&](ql::ArithmeticExpr& x) { add_operator(out, x); },
          [&](ql::ListV& x) { add(out, x.elements); },
          [&](ql::ListComprehension& x) {
            add(out, x.iterator.expression);
            add(out, x.condition);
            add(out, x.transform);
          },
          [&](types::Box<ql::PatternComprehension>& x) {
            add_atoms(out, x->pattern);
            add(out, x->where_);
            add(out, x->expr);
          },
          [&](ql::CaseExpr& x) {
            std::visit(types::Overload{
                           [&](ql::SCase& c) {
                             add(out, c.test);
                             add_when(out, c.when);
                             add(out, c.else_);
                           },
                           [&](ql::GCase& c) {
                             add_when(out, c.when);
                             add(out, c.else_);
                           },
                       },
                       x);
          },
          [&](ql::Alias& x) { add(out, x.expr); },
          [&](ql::FunctionE& x) { add(out, x.args); },
          [&](ql::GeneralExpr& x) {
            std::visit(types::Overload{
                           [&](ql::PlusPrime& g) { add(out, g.left); add(out, g.right); },
                           [&](ql::PropertyAccess& g) { add(out, g.base); add(out, g.key); },
                           [&](ql::ListAccess& g) { add(out, g.list); add(out, g.index); },
                           [&](ql::ListSlice& g) {
                             add(out, g.list);
                             add(out, g.range.start);
                             add(out, g.range.end);
                           },
                           [&](ql::Assign& g) { add(out, g.target); add(out, g.value); },
                           [&](ql::PlusAssign& g) { add(out, g.target); add(out, g.value); },
                           [&](ql::AddLabels& g) { add(out, g.target); },
                           [&](ql::RemoveLabels& g) { add(out, g.target); },
                       },
                       x);
          },
          [&](ql::MapE& x) { out.emplace_back(&x.entries); },
          [&](ql::PatternPredicate& x) { add_atoms(out, x.pattern); },
          [&](types::Box<ql::ExistentialBody>& x) {
            std::visit(types::Overload{
                           [&](ql::ExistentialPatternWhere& b) {
                             add_paths(out, b.pattern);
                             add(out, b.where_);
                           },
                           [&](ql::RegularQuery& b) {
                             for (auto& clause : b.clauses) add_clause(out, clause);
                           },
                       },
                       x->node);
          },
          [&](auto&) {},  // literals, variables, parameters and error nodes
      },
      e.node);
}

}  // namespace

void add_clause_items(TreeItems& out, ql::Clause& clause) { add_clause(out, clause); }
void add_atom_items(TreeItems& out, std::vector<ql::PatternAtom>& atoms) { add_atoms(out, atoms); }
void add_operand_items(TreeItems& out, ql::Expression& expression) { add_operands(out, expression); }

}  // namespace zarn::params
