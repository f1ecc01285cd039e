#include "core/engine/unread_with_items.h"

#include <algorithm>
#include <utility>

#include "core/engine/segment_visitors.h"
#include "ql/ast/expression_children.h"
#include "types/overload.h"

namespace zarn::engine {
namespace {

// The names a clause mentions: every variable its expressions read, at any
// depth (EXISTS subqueries included), and every variable of its patterns
// and of the patterns inside its expressions. A name a clause declares
// counts too: it can only equal a name in scope, which it then reads.
class MentionedNames {
 public:
  void add_clause(const ql::Clause& clause) { add_clauses({&clause}); }

  void add_expression(const ql::Expression& expression) {
    std::vector<const ql::Clause*> clauses;
    add_expression(expression, clauses);
    add_clauses(std::move(clauses));
  }

  bool contains(const std::string& name) const { return names_.contains(name); }

 private:
  void add_clauses(std::vector<const ql::Clause*> clauses) {
    while (!clauses.empty()) {
      const ql::Clause* next = clauses.back();
      clauses.pop_back();
      add_clause_patterns(*next);
      ql::for_each_clause_child(*next, [&](const ql::Expression& e) { add_expression(e, clauses); });
    }
  }

  void add_atoms(const std::vector<ql::PatternAtom>& atoms) {
    for (const ql::PatternAtom& atom : atoms) {
      std::visit([&](const auto& element) {
        if (element.var) names_.insert(*element.var);
      }, atom);
    }
  }

  void add_path(const ql::PathPattern& path) {
    if (path.var) names_.insert(*path.var);
    add_atoms(path.pattern);
  }

  void add_paths(const std::vector<ql::PathPattern>& paths) {
    for (const ql::PathPattern& path : paths) add_path(path);
  }

  void add_clause_patterns(const ql::Clause& clause) {
    std::visit(types::Overload{
                   [&](const ql::MatchClause& c) { add_paths(c.pattern); },
                   [&](const ql::OptionalMatchClause& c) { add_paths(c.match_.pattern); },
                   [&](const ql::MandatoryMatchClause& c) { add_paths(c.match_.pattern); },
                   [&](const ql::CreateClause& c) { add_paths(c.patterns); },
                   [&](const ql::MergeClause& c) { add_path(c.pattern); },
                   [&](const ql::UnwindClause& c) { names_.insert(c.as_var); },
                   [](const auto&) {},
               },
               clause);
  }

  // Subquery clauses go to `clauses`, so that no walk recurses.
  void add_expression(const ql::Expression& root, std::vector<const ql::Clause*>& clauses) {
    ql::walk_expression(root, [&](const ql::Expression& e) {
      std::visit(types::Overload{
                     [&](const ql::VarE& v) { names_.insert(v.name); },
                     [&](const ql::PatternPredicate& p) { add_atoms(p.pattern); },
                     [&](const ql::Box<ql::PatternComprehension>& p) {
                       if (p->var_assign) names_.insert(*p->var_assign);
                       add_atoms(p->pattern);
                     },
                     [&](const ql::Box<ql::ExistentialBody>& body) {
                       std::visit(types::Overload{
                                      [&](const ql::ExistentialPatternWhere& w) { add_paths(w.pattern); },
                                      [&](const ql::RegularQuery& q) {
                                        for (const ql::Clause& c : q.clauses) clauses.push_back(&c);
                                      },
                                  },
                                  body->node);
                     },
                     [](const auto&) {},
                 },
                 e.node);
      return ql::WalkStep::Continue;
    });
  }

  NameSet names_;
};

bool is_star(const ql::Expression& item) {
  const auto* var = std::get_if<ql::VarE>(&item.node);
  return var != nullptr && var->name == "*";
}

template <class Projection>
bool has_star(const Projection& projection) {
  return std::any_of(projection.exprs.begin(), projection.exprs.end(), is_star);
}

// An item whose value cannot fail: a variable, a literal or a parameter.
bool cannot_fail(const ql::Expression& value) {
  return std::holds_alternative<ql::VarE>(value.node) || std::holds_alternative<ql::PrimV>(value.node) ||
         std::holds_alternative<ql::ParameterE>(value.node);
}

// The names a WITH reads apart from its items.
MentionedNames with_tail_names(const ql::WithClause& with) {
  ql::WithClause tail;
  tail.where_ = with.where_;
  tail.order_by = with.order_by;
  tail.skip = with.skip;
  tail.limit = with.limit;
  MentionedNames names;
  names.add_clause(ql::Clause(std::move(tail)));
  return names;
}

// Nulls the items of `with` that neither `later` nor the WITH's own tail
// mentions; what the WITH reads of the rows before it: its tail and the
// items read on (an item no one reads reads nothing, even a bare variable).
MentionedNames skip_items(ql::WithClause& with, const MentionedNames& later) {
  const MentionedNames tail = with_tail_names(with);
  MentionedNames reads = tail;
  for (ql::Expression& item : with.exprs) {
    auto* alias = std::get_if<ql::Alias>(&item.node);
    const auto* var = std::get_if<ql::VarE>(&item.node);
    const std::string* name = alias != nullptr ? &alias->name : var != nullptr ? &var->name : nullptr;
    if (name == nullptr || later.contains(*name) || tail.contains(*name)) {
      reads.add_expression(item);
    } else if (alias != nullptr && !cannot_fail(*alias->expr)) {
      *alias->expr = ql::Expression();
    }
  }
  return reads;
}

bool groups_rows(const ql::WithClause& with) {
  return with.distinct || std::any_of(with.exprs.begin(), with.exprs.end(), expr_has_aggregate);
}

}  // namespace

std::vector<ql::Clause> skip_unread_with_items(std::vector<ql::Clause> clauses) {
  // Walks back from the end, which hands every row on as it is; `later`
  // holds what the clauses after the current one read of its rows, and
  // `every_name` stands for a clause after that reads them all.
  MentionedNames later;
  bool every_name = true;
  for (auto it = clauses.rbegin(); it != clauses.rend(); ++it) {
    auto* with = std::get_if<ql::WithClause>(&*it);
    const auto* ret = std::get_if<ql::ReturnClause>(&*it);
    const bool star = (with != nullptr && has_star(*with)) || (ret != nullptr && has_star(*ret));
    if (with != nullptr && !star && !every_name && !groups_rows(*with)) {
      later = skip_items(*with, later);
      continue;
    }
    if ((with != nullptr || ret != nullptr) && !star) {
      later = MentionedNames();
      every_name = false;
    }
    if (ret != nullptr && star) every_name = true;
    later.add_clause(*it);
  }
  return clauses;
}

}  // namespace zarn::engine
