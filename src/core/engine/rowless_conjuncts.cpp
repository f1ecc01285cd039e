#include "core/engine/rowless_conjuncts.h"

#include <optional>
#include <utility>

#include "core/engine/cypher_validate.h"
#include "ql/ast/expression_children.h"

namespace zarn::engine {

namespace rowless_conjuncts_detail {

enum class ConjunctReads { Row, NoVariable, Pattern, Unchanged };

ConjunctReads conjunct_reads(const ql::Expression& conjunct) {
  // A literal or a parameter cannot fail; one that cannot be boolean stays
  // as written for validation to refuse.
  const bool literal = conjunct.kind() == ql::ExpressionKind::ValueE || conjunct.kind() == ql::ExpressionKind::ParameterE;
  if (literal || !can_be_boolean(conjunct)) return ConjunctReads::Unchanged;
  bool variable = false;
  bool pattern = false;
  ql::walk_expression(conjunct, [&](const ql::Expression& e) {
    pattern = pattern || std::holds_alternative<ql::PatternPredicate>(e.node) ||
              std::holds_alternative<types::Box<ql::ExistentialBody>>(e.node) ||
              std::holds_alternative<types::Box<ql::PatternComprehension>>(e.node);
    variable = variable || std::holds_alternative<ql::VarE>(e.node);
    return pattern ? ql::WalkStep::Stop : ql::WalkStep::Continue;
  });
  if (pattern) return ConjunctReads::Pattern;
  return variable ? ConjunctReads::Row : ConjunctReads::NoVariable;
}

ql::Expression rowless_and(ql::Expression left, ql::Expression right) {
  return ql::Expression(ql::BooleanExpr{ql::BooleanOp::And, types::Box<ql::Expression>(std::move(left)),
                                        types::Box<ql::Expression>(std::move(right))});
}

// The conjuncts of `where`, left to right.
void collect_conjuncts(const ql::Expression& where, std::vector<const ql::Expression*>& out) {
  const auto* both = std::get_if<ql::BooleanExpr>(&where.node);
  if (both != nullptr && both->op == ql::BooleanOp::And && both->right) {
    collect_conjuncts(*both->left, out);
    collect_conjuncts(**both->right, out);
    return;
  }
  out.push_back(&where);
}

void append_conjunct(std::optional<ql::Expression>& all, const ql::Expression& conjunct) {
  all = all ? rowless_and(std::move(*all), conjunct) : conjunct;
}

void guard_where(std::optional<ql::Where>& where) {
  if (!where) return;
  std::vector<const ql::Expression*> conjuncts;
  collect_conjuncts(where->predicate, conjuncts);
  std::optional<ql::Expression> row, rowless, others;
  for (const ql::Expression* conjunct : conjuncts) {
    switch (conjunct_reads(*conjunct)) {
      case ConjunctReads::Row: append_conjunct(row, *conjunct); break;
      case ConjunctReads::NoVariable: append_conjunct(rowless, *conjunct); break;
      case ConjunctReads::Pattern:
      case ConjunctReads::Unchanged: append_conjunct(others, *conjunct); break;
    }
  }
  if (!row || !rowless) return;
  ql::GCase guarded{{}, types::Box<ql::Expression>(ql::Expression())};
  guarded.when.push_back(ql::When{types::Box<ql::Expression>(*row), types::Box<ql::Expression>(std::move(*rowless))});
  ql::Expression kept = rowless_and(std::move(*row), ql::Expression(ql::CaseExpr(std::move(guarded))));
  if (others) kept = rowless_and(std::move(kept), std::move(*others));
  where->predicate = std::move(kept);
}

}  // namespace rowless_conjuncts_detail

std::vector<ql::Clause> guard_rowless_conjuncts(std::vector<ql::Clause> clauses) {
  using rowless_conjuncts_detail::guard_where;
  for (ql::Clause& clause : clauses) {
    if (auto* match = std::get_if<ql::MatchClause>(&clause)) guard_where(match->where_);
    if (auto* optional = std::get_if<ql::OptionalMatchClause>(&clause)) guard_where(optional->match_.where_);
    if (auto* with = std::get_if<ql::WithClause>(&clause)) guard_where(with->where_);
  }
  return clauses;
}

}  // namespace zarn::engine
