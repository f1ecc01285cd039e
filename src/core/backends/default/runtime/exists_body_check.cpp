#include "core/backends/default/runtime/exists_body_check.h"

#include <algorithm>

#include "base/engine_error.h"
#include "core/engine/ir/with_fold.h"

namespace zarn::runtime {

namespace exists_body_check_detail {

template <class Projection>
bool projection_aggregates(const Projection& clause) {
  return std::any_of(clause.exprs.begin(), clause.exprs.end(), engine::ir::expr_has_aggregate_call) ||
         std::any_of(clause.order_by.begin(), clause.order_by.end(),
                     [](const ql::SortItem& key) { return engine::ir::expr_has_aggregate_call(key.expr); });
}

}  // namespace exists_body_check_detail

void refuse_row_mixing_exists_body(const std::vector<ql::Clause>& body) {
  using exists_body_check_detail::projection_aggregates;
  for (const ql::Clause& clause : body) {
    if (const auto* with = std::get_if<ql::WithClause>(&clause)) {
      if (with->skip || with->limit) {
        throw invalid_query("full existential subquery WITH with SKIP/LIMIT is not supported yet");
      }
      // Grouped by outer row too, a WITH with a grouping key keeps its rows;
      // one of aggregates alone would give no row, not one, for an outer
      // row that reaches it with none.
      const bool grouped = std::any_of(with->exprs.begin(), with->exprs.end(), [](const ql::Expression& item) {
        return !engine::ir::expr_has_aggregate_call(item);
      });
      if (!grouped && projection_aggregates(*with)) {
        throw invalid_query("full existential subquery WITH with aggregates is not supported yet");
      }
    } else if (const auto* ret = std::get_if<ql::ReturnClause>(&clause)) {
      if (ret->skip || ret->limit) {
        throw invalid_query("full existential subquery RETURN with SKIP/LIMIT is not supported yet");
      }
      if (projection_aggregates(*ret)) {
        throw invalid_query("full existential subquery final RETURN with aggregates is not supported yet");
      }
    }
  }
}

}  // namespace zarn::runtime
