#include "core/engine/ir/exists_query_pattern.h"

#include <algorithm>

#include "base/engine_error.h"
#include "core/engine/ir/with_fold.h"

namespace zarn::engine::ir {

bool exists_query_has_pattern_shape(const std::vector<ql::Clause>& body) {
  if (body.empty() || body.size() > 2) return false;
  const auto* match = std::get_if<ql::MatchClause>(&body.front());
  if (match == nullptr || match->pattern.size() != 1 || match->pattern.front().var) return false;
  return body.size() == 1 || std::holds_alternative<ql::ReturnClause>(body.back());
}

std::optional<LoweredPatternTest> lower_exists_query_as_pattern(const std::vector<ql::Clause>& body,
                                                                const VarClassifier& outer) {
  if (!exists_query_has_pattern_shape(body)) return std::nullopt;
  const auto& match = std::get<ql::MatchClause>(body.front());
  if (body.size() == 2) {
    const auto& result = std::get<ql::ReturnClause>(body.back());
    if (result.skip || result.limit) {
      throw invalid_query("full existential subquery RETURN with SKIP/LIMIT is not supported yet");
    }
    const bool aggregates =
        std::any_of(result.exprs.begin(), result.exprs.end(), expr_has_aggregate_call) ||
        std::any_of(result.order_by.begin(), result.order_by.end(),
                    [](const ql::SortItem& key) { return expr_has_aggregate_call(key.expr); });
    if (aggregates) throw invalid_query("full existential subquery final RETURN with aggregates is not supported yet");
  }
  return lower_exists_subquery(ql::ExistentialPatternWhere{match.pattern, match.where_}, outer);
}

}  // namespace zarn::engine::ir
