/*
 * Walks a run of clauses and gathers into one set the names that their expressions read and their
 * patterns carry. The collector branches on the clause kind, and the branches end in expression()
 * for values or path() for patterns, which add to the same set. One flag is sticky: after the
 * first read that cannot be listed it stays false, later expressions are skipped, and the caller
 * gets no set. Names are not scoped by clause, so the set may also hold names the run itself
 * binds.
 */
#include "core/engine/clause_reads.h"

#include <utility>
#include <vector>

#include "types/overload.h"

namespace zarn::engine {
namespace {

// Gathers the names; `listed` turns false on the first read it cannot list.
class ClauseReadCollector {
 public:
  bool listed() const noexcept { return listed_; }
  // Moves the set out, so it is called once, after the last clause.
  NameSet take() { return std::move(names_); }

  void clause(const ql::Clause& clause) {
    std::visit(types::Overload{
                   [&](const ql::MatchClause& c) { match(c); },
                   [&](const ql::OptionalMatchClause& c) { match(c.match_); },
                   [&](const ql::MandatoryMatchClause& c) { match(c.match_); },
                   [&](const ql::CreateClause& c) { paths(c.patterns); },
                   [&](const ql::MergeClause& c) {
                     path(c.pattern);
                     expressions(c.on_create_set);
                     expressions(c.on_match_set);
                   },
                   [&](const ql::SetClause& c) { expressions(c.items); },
                   [&](const ql::DeleteClause& c) { expressions(c.exprs); },
                   [&](const ql::DetachDeleteClause& c) { expressions(c.exprs); },
                   [&](const ql::UnwindClause& c) { expression(c.expr); },
                   [&](const ql::WithClause& c) {
                     // The WHERE of a WITH is read separately because projection() also serves
                     // RETURN, which has none.
                     projection(c.exprs, c.order_by, c.skip, c.limit);
                     if (c.where_) expression(c.where_->predicate);
                   },
                   [&](const ql::ReturnClause& c) { projection(c.exprs, c.order_by, c.skip, c.limit); },
                   [&](const ql::FulltextQueryNodesClause& c) {
                     expression(c.index_name);
                     expression(c.query);
                     if (c.limit) expression(*c.limit);
                     if (c.where_) expression(c.where_->predicate);
                   },
                   [&](const ql::VectorQueryNodesClause& c) {
                     expression(c.index_name);
                     expression(c.k);
                     expression(c.query);
                     if (c.where_) expression(c.where_->predicate);
                   },
               },
               clause);
  }

 private:
  void expression(const ql::Expression& e) {
    // Once the flag is down names_ may be incomplete, so listed() has to be checked before take().
    if (listed_ && !expr_free_variables(e, names_, {})) listed_ = false;
  }

  void expressions(const std::vector<ql::Expression>& items) {
    for (const ql::Expression& item : items) expression(item);
  }

  void projection(const std::vector<ql::Expression>& items, const std::vector<ql::SortItem>& order_by,
                  const std::optional<ql::Skip>& skip, const std::optional<ql::Limit>& limit) {
    for (const ql::Expression& item : items) {
      const auto* var = std::get_if<ql::VarE>(&item.node);
      // A star stands for whatever variables are in scope, which cannot be named here; with the
      // flag down, the expression() call below does nothing.
      if (var != nullptr && var->name == "*") listed_ = false;
      expression(item);
    }
    for (const ql::SortItem& key : order_by) expression(key.expr);
    if (skip) expression(skip->count);
    if (limit) expression(limit->count);
  }

  void match(const ql::MatchClause& match) {
    paths(match.pattern);
    if (match.where_) expression(match.where_->predicate);
  }

  void paths(const std::vector<ql::PathPattern>& patterns) {
    for (const ql::PathPattern& pattern : patterns) path(pattern);
  }

  void path(const ql::PathPattern& pattern) {
    // A name counts even where the pattern may be binding it: p = (a)-[r]->(b) adds p, a, r and b,
    // since an earlier row may already hold one to join on.
    if (pattern.var) names_.insert(*pattern.var);
    for (const ql::PatternAtom& atom : pattern.pattern) {
      std::visit(
          [this](const auto& element) {
            if (element.var) names_.insert(*element.var);
            for (const ql::MapEntry& entry : element.properties) expression(entry.value);
          },
          atom);
      // Only relationships have a range, so it is read outside the generic visit; either bound may
      // be absent.
      if (const auto* rel = std::get_if<ql::RelationPattern>(&atom); rel != nullptr && rel->range) {
        if (rel->range->start) expression(**rel->range->start);
        if (rel->range->end) expression(**rel->range->end);
      }
    }
  }

  NameSet names_;
  bool listed_ = true;
};

}  // namespace

std::optional<NameSet> names_clauses_read(std::span<const ql::Clause> clauses) {
  ClauseReadCollector collector;
  for (const ql::Clause& clause : clauses) {
    collector.clause(clause);
    // No set means any name may be read, whereas an empty run of clauses gives an empty set,
    // meaning none is.
    if (!collector.listed()) return std::nullopt;
  }
  return collector.take();
}

}  // namespace zarn::engine
