/*
 * Decides whether a whole statement can be answered by a walk and, if so, assembles the walk job,
 * the final SELECT and the steps that run them. plan_native_varlen_select checks the clause shape
 * and paging, asks the planners for a pattern and a mode, and builds the SQL for that mode.
 * plan_native_varlen then wraps the result in a transaction where the walk runs before the SELECT.
 * A nullopt from a required step declines the statement.
 */
#include "core/backends/default/runtime/native_varlen/varlen_plan.h"

#include <memory>

#include "core/backends/default/runtime/chain_sql.h"
#include "core/backends/default/runtime/native_varlen/final_select.h"
#include "core/backends/default/runtime/native_varlen/item_recognisers.h"
#include "core/backends/default/runtime/native_varlen/pattern_forms.h"
#include "core/backends/default/runtime/native_varlen/projection_planners.h"
#include "core/backends/default/runtime/native_varlen/varlen_walk.h"
#include "core/backends/default/runtime/native_varlen/with_rewrite.h"

namespace zarn::runtime::native_varlen {
namespace varlen_plan_detail {

struct Decision {
  NativeVarlenPattern pattern;
  NativeVarlenMode mode;
};

std::optional<Decision> multi_column_decision(const ql::MatchClause& match, const std::vector<ql::Expression>& items,
                                              const std::vector<ql::SortItem>& order_by) {
  const ql::Where* where = match.where_ ? &*match.where_ : nullptr;
  // Projected rows go first; a request they decline, such as one reaching 6 hops or returning the
  // path, can still fit path values.
  if (auto plan = plan_native_projected_rows(match.pattern, where, items, order_by))
    return Decision{std::move(plan->pattern), std::move(plan->mode)};
  if (auto plan = plan_native_path_values(match.pattern, where, items, order_by))
    return Decision{std::move(plan->pattern), std::move(plan->mode)};
  return std::nullopt;
}

// One RETURN item: an endpoint value, length(p) or count(*).
std::optional<Decision> single_item_decision(const ql::MatchClause& match, const ql::Expression& item) {
  const ql::Where* where = match.where_ ? &*match.where_ : nullptr;
  if (auto projection = endpoint_projection(item)) {
    // With an anchor, the projected node is the one reached. Without one, the projected left node
    // starts the walk, so value_from_reached_node is false and copies is true.
    if (auto walk = match_native_varlen_pattern(match.pattern, where, projection->var))
      return Decision{std::move(*walk), EndpointMode{std::move(*projection), true, false}};
    if (auto walk = unanchored_endpoint_pattern(match.pattern, where, projection->var))
      return Decision{std::move(*walk), EndpointMode{std::move(*projection), false, true}};
    return std::nullopt;
  }
  if (auto length = length_call_var(item)) {
    const auto atoms = three_atoms(match.pattern);
    if (!atoms || atoms->path->var != length->first) return std::nullopt;
    // The two forms exclude each other: anchoring needs a WHERE or an inline node property, and
    // the unanchored form declines both.
    for (const bool anchored : {true, false}) {
      if (auto walk = length_pattern(match.pattern, where, length->first, anchored))
        return Decision{std::move(*walk), LengthMode{length->second, length->first, !anchored}};
    }
    return std::nullopt;
  }
  if (auto column = count_star_column(item)) {
    // Passing no projected variable lets either end be the anchor. The count has no unanchored
    // fallback.
    if (auto walk = match_native_varlen_pattern(match.pattern, where, std::nullopt))
      return Decision{std::move(*walk), CountMode{std::move(*column)}};
  }
  return std::nullopt;
}

std::vector<std::uint8_t> select_column_flags(const NativeVarlenMode& mode) {
  if (const auto* rows = std::get_if<ProjectedRowsMode>(&mode))
    return std::vector<std::uint8_t>(rows->projections.size(), engine::kColumnPlain);
  if (const auto* paths = std::get_if<PathValuesMode>(&mode)) {
    std::vector<std::uint8_t> flags;
    // One flag per item in column order; the path itself is marked kColumnPath, while a list such
    // as nodes(p) stays plain.
    for (const auto& item : paths->items)
      flags.push_back(item.kind == PathItemKind::Path ? engine::kColumnPath : engine::kColumnPlain);
    return flags;
  }
  return {engine::kColumnPlain};
}

}  // namespace varlen_plan_detail

std::optional<NativeVarlenSelect> plan_native_varlen_select(const std::vector<ql::Clause>& clauses) {
  using namespace varlen_plan_detail;
  if (clauses.size() != 2 && clauses.size() != 3) return std::nullopt;
  const auto* match = std::get_if<ql::MatchClause>(&clauses.front());
  const auto* ret = std::get_if<ql::ReturnClause>(&clauses.back());
  if (match == nullptr || ret == nullptr || ret->distinct || match->pattern.size() != 1) return std::nullopt;
  const auto paging = const_paging_sql(ret->skip ? &ret->skip->count : nullptr,
                                       ret->limit ? &ret->limit->count : nullptr);
  if (!paging) return std::nullopt;
  std::optional<Decision> decision;
  // The planner and the SQL builder must see the same keys, so the WITH branch replaces this copy
  // with the rewritten ones.
  std::vector<ql::SortItem> order_by = ret->order_by;
  if (clauses.size() == 3) {
    const auto* with = std::get_if<ql::WithClause>(&clauses[1]);
    if (with == nullptr) return std::nullopt;
    auto rewritten = rewrite_return_through_with(*with, *ret);
    if (!rewritten) return std::nullopt;
    order_by = std::move(rewritten->order_by);
    decision = multi_column_decision(*match, rewritten->items, order_by);
  } else {
    if (ret->exprs.size() > 1 || !ret->order_by.empty())
      decision = multi_column_decision(*match, ret->exprs, ret->order_by);
    else if (auto plan = plan_native_path_values(match->pattern, match->where_ ? &*match->where_ : nullptr,
                                                 ret->exprs, ret->order_by))
      decision = Decision{std::move(plan->pattern), std::move(plan->mode)};
    // Catches single items that path values decline, such as id(a) on a pattern without an anchor,
    // or count(*). The WITH branch has no such fallback.
    if (!decision && ret->exprs.size() == 1) decision = single_item_decision(*match, ret->exprs[0]);
  }
  if (!decision) return std::nullopt;
  // Needs the mode before it is moved into the job below, as do the column flags.
  auto sql = native_varlen_select_sql(decision->mode, order_by, *paging);
  if (!sql) return std::nullopt;
  NativeVarlenSelect out;
  out.column_flags = select_column_flags(decision->mode);
  out.job = NativeVarlenJob{std::move(decision->pattern), std::move(decision->mode), std::nullopt, std::nullopt};
  if (ret->skip) out.job.skip = ret->skip->count;
  if (ret->limit) out.job.limit = ret->limit->count;
  out.sql = std::move(*sql);
  return out;
}

std::optional<engine::StatementPlan> plan_native_varlen(const std::vector<ql::Clause>& clauses) {
  auto select = plan_native_varlen_select(clauses);
  if (!select) return std::nullopt;
  // The callback captures a shared const job, so the job lives as long as the callback or a copy
  // of it does.
  auto job = std::make_shared<const NativeVarlenJob>(std::move(select->job));
  engine::StatementPlan plan;
  // The order matters: the walk fills the table that YieldSelect reads, and both run between
  // BeginDeferred and Commit.
  plan.ops.emplace_back(engine::op::BeginDeferred{});
  plan.ops.emplace_back(engine::op::CallbackFn{[job](sqlite3* db) { run_native_varlen(*job, db); }});
  plan.ops.emplace_back(engine::op::YieldSelect{std::move(select->sql), std::move(select->column_flags)});
  plan.ops.emplace_back(engine::op::Commit{});
  return plan;
}

}  // namespace zarn::runtime::native_varlen
