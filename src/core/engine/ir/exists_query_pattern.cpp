/*
 * Decides whether a full EXISTS body can be tested as a plain pattern, and lowers it that way when
 * it can. The shape check looks at the body's clauses first, and then one walk over the MATCH's
 * WHERE looks for nested bodies of another shape. The lowering runs that check before it reads the
 * clauses, so its std::get calls meet the alternatives they expect.
 */
#include "core/engine/ir/exists_query_pattern.h"

#include <algorithm>

#include "base/engine_error.h"
#include "core/engine/ir/with_fold.h"
#include "ql/ast/expression_children.h"

namespace zarn::engine::ir {

namespace exists_query_pattern_detail {

// The body's own clauses only; what its WHERE nests is not looked at.
bool has_pattern_clauses(const std::vector<ql::Clause>& body) {
  // The empty case must go first, because front() and back() below need at least one clause.
  if (body.empty() || body.size() > 2) return false;
  const auto* match = std::get_if<ql::MatchClause>(&body.front());
  if (match == nullptr || match->pattern.size() != 1 || match->pattern.front().var) return false;
  return body.size() == 1 || std::holds_alternative<ql::ReturnClause>(body.back());
}

}  // namespace exists_query_pattern_detail

bool where_nests_full_subquery(const ql::Where& where) {
  // The walk enters every nested body, so one pass sees every depth.
  return !ql::walk_expression(where.predicate, [](const ql::Expression& e) {
    const auto* exists = std::get_if<types::Box<ql::ExistentialBody>>(&e.node);
    const auto* query = exists == nullptr ? nullptr : std::get_if<ql::RegularQuery>(&(*exists)->node);
    // A nested body of pattern shape is not judged further here; the same walk goes on into its
    // WHERE.
    if (query == nullptr || exists_query_pattern_detail::has_pattern_clauses(query->clauses)) {
      return ql::WalkStep::Continue;
    }
    return ql::WalkStep::Stop;
  });
}

bool exists_query_has_pattern_shape(const std::vector<ql::Clause>& body) {
  if (!exists_query_pattern_detail::has_pattern_clauses(body)) return false;
  const auto& where = std::get<ql::MatchClause>(body.front()).where_;
  return !where || !where_nests_full_subquery(*where);
}

std::optional<LoweredPatternTest> lower_exists_query_as_pattern(const std::vector<ql::Clause>& body,
                                                                const VarClassifier& outer) {
  if (!exists_query_has_pattern_shape(body)) return std::nullopt;
  const auto& match = std::get<ql::MatchClause>(body.front());
  if (body.size() == 2) {
    const auto& result = std::get<ql::ReturnClause>(body.back());
    // SKIP, LIMIT and aggregates can change whether a row comes out: count(*) gives one row even
    // when nothing matched. These throws come after the shape check, so a body of another shape
    // returns nothing instead.
    if (result.skip || result.limit) {
      throw invalid_query("full existential subquery RETURN with SKIP/LIMIT is not supported yet");
    }
    const bool aggregates =
        std::any_of(result.exprs.begin(), result.exprs.end(), expr_has_aggregate_call) ||
        std::any_of(result.order_by.begin(), result.order_by.end(),
                    [](const ql::SortItem& key) { return expr_has_aggregate_call(key.expr); });
    if (aggregates) throw invalid_query("full existential subquery final RETURN with aggregates is not supported yet");
  }
  // The RETURN is dropped here, since without paging or aggregates it yields a row exactly when
  // the MATCH does.
  return lower_exists_subquery(ql::ExistentialPatternWhere{match.pattern, match.where_}, outer);
}

}  // namespace zarn::engine::ir
