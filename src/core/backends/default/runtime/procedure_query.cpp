/*
 * Plans a lone procedure CALL, with or without a RETURN, as one transaction that searches into a
 * results table and then selects from it. An empty optional means the statement is left to another
 * route, while an exception rejects it. The projection is worked out first, because its SKIP and
 * LIMIT decide how many hits the search must fetch.
 */
#include "core/backends/default/runtime/procedure_query.h"

#include <algorithm>
#include <limits>
#include <string>

#include "base/engine_error.h"
#include "core/backends/default/runtime/procedure_projection.h"
#include "core/backends/default/runtime/procedure_steps.h"
#include "core/engine/ir/lower_procedure_calls.h"

namespace zarn::runtime {

namespace procedure_query_detail {

// Comparing against the maximum minus b avoids the wrap itself: the maximum plus 1 stays at the
// maximum instead of becoming 0.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace procedure_query_detail

// Skipped rows must be fetched as well, because OFFSET drops them only after the search. With SKIP
// 5 LIMIT 20 the page needs 25 hits; a full-text call that states a limit of 10 fetches 10, and
// one that states none fetches 25.
std::uint64_t procedure_fetch_count(const engine::ir::ProcedureCallPlan& call, bool limit_option,
                                    const ProcedureProjection& projection) {
  const std::uint64_t skip = projection.skip.value_or(0);
  if (const auto* fulltext = std::get_if<engine::ir::FulltextQuery>(&call)) {
    if (!projection.limit) return fulltext->limit;
    const std::uint64_t page = procedure_query_detail::saturating_add(skip, *projection.limit);
    return limit_option ? std::min(fulltext->limit, page) : page;
  }
  const auto& vector = std::get<engine::ir::VectorQuery>(call);
  // A vector call without a RETURN LIMIT uses k as the page size, so k = 5 with SKIP 2 fetches 7.
  // LIMIT 0 still fetches one hit, and the SELECT's own LIMIT 0 then returns no row.
  return std::max<std::uint64_t>(procedure_query_detail::saturating_add(skip, projection.limit.value_or(vector.k)), 1);
}

std::optional<engine::StatementPlan> plan_procedure_query(const backend::Store& db,
                                                          const std::vector<ql::Clause>& clauses) {
  if (clauses.empty() || clauses.size() > 2) return std::nullopt;
  const ql::ReturnClause* ret = nullptr;
  if (clauses.size() == 2) {
    ret = std::get_if<ql::ReturnClause>(&clauses[1]);
    if (ret == nullptr) return std::nullopt;
  }
  std::optional<engine::BlockCall> call;
  bool limit_option = false;
  // A call with a YIELD WHERE matches neither branch, which leaves the call empty and the
  // statement unplanned here.
  if (const auto* vector = std::get_if<ql::VectorQueryNodesClause>(&clauses[0]); vector != nullptr && !vector->where_) {
    call = *vector;
  } else if (const auto* fulltext = std::get_if<ql::FulltextQueryNodesClause>(&clauses[0]);
             fulltext != nullptr && !fulltext->where_) {
    call = *fulltext;
    limit_option = fulltext->limit.has_value();
  }
  if (!call) return std::nullopt;
  // Lowering stays outside the try block below, so bad procedure arguments reach the user as
  // errors instead of turning into an empty result.
  const engine::ir::ProcedureCallPlan plan = engine::ir::lower_procedure_call(*call);
  const bool vector = std::holds_alternative<engine::ir::VectorQuery>(plan);
  const std::string_view table = vector ? kVectorResultsTable : kFulltextResultsTable;
  std::optional<ProcedureProjection> projection;
  try {
    projection = procedure_return_projection(ret, engine::ir::procedure_reads_relationships(plan),
                                             engine::ir::procedure_hit_var(plan), engine::ir::procedure_score_var(plan),
                                             engine::ir::procedure_name(plan));
  } catch (const EngineError&) {
    return std::nullopt;  // a RETURN the staged pipeline projects
  }
  const std::uint64_t fetch = procedure_fetch_count(plan, limit_option, *projection);
  engine::OpCallback search = procedure_query_step(db, plan, std::string(table), fetch);
  engine::StatementPlan out;
  // The order matters: the search must fill the results table before the SELECT reads it, and both
  // run inside the one transaction.
  out.ops.emplace_back(engine::op::BeginDeferred{});
  out.ops.emplace_back(engine::op::CallbackFn{std::move(search)});
  out.ops.emplace_back(engine::op::YieldSelect{procedure_results_select_sql(*projection, table),
                                               std::move(projection->column_flags)});
  out.ops.emplace_back(engine::op::Commit{});
  return out;
}

}  // namespace zarn::runtime
