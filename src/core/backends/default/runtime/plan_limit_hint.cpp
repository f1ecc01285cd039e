/*
 * Computes how many input rows are enough for a block that passes its rows unchanged to a literal
 * LIMIT. It gives none unless the plan and its projection both leave row count and order alone.
 */
#include "core/backends/default/runtime/plan_limit_hint.h"

#include <algorithm>
#include <variant>

#include "core/backends/default/staged/stage5/paged_items_check.h"

namespace zarn::runtime {

namespace plan_limit_hint_detail {

// Only a constant integer of zero or more counts; other expressions give none.
std::optional<std::uint64_t> literal_count(const engine::ir::IRExpr& expr) {
  const auto* constant = expr.get_if<engine::ir::IRExpr::Const>();
  const auto* value = constant != nullptr ? std::get_if<std::int64_t>(&constant->value) : nullptr;
  if (value == nullptr || *value < 0) return std::nullopt;
  return static_cast<std::uint64_t>(*value);
}

// Each of these could drop, multiply or change rows, and then the first N inputs would no longer
// give the first N outputs.
bool rows_pass_unchanged(const engine::ir::HybridPlan& plan) {
  return plan.nodes.empty() && plan.edges.empty() && plan.varlen_edges.empty() && !plan.filter &&
         plan.writes.empty() && plan.optionals.empty() && plan.procedure_calls.empty();
}

}  // namespace plan_limit_hint_detail

std::optional<std::uint64_t> plan_limit_hint(const engine::ir::HybridPlan& plan) {
  using namespace plan_limit_hint_detail;
  if (!plan.projection || !rows_pass_unchanged(plan)) return std::nullopt;
  const engine::ir::Projection& projection = *plan.projection;
  const bool plain = !projection.distinct && !projection.aggregating && projection.order_by.empty() &&
                     std::holds_alternative<engine::ir::ProjectionFilter::None>(projection.filter.node) &&
                     std::none_of(projection.items.begin(), projection.items.end(), staged::projected_item_may_fail);
  if (!plain || !projection.limit) return std::nullopt;
  const std::optional<std::uint64_t> limit = literal_count(*projection.limit);
  // A missing SKIP counts as 0, but a SKIP that is no literal gives none.
  const std::optional<std::uint64_t> skip = projection.skip ? literal_count(*projection.skip) : std::uint64_t{0};
  // Compares by subtraction so that the test itself cannot wrap. SKIP 5 LIMIT 10 gives 15; LIMIT 0
  // alone gives 0, which is not the same as none.
  if (!limit || !skip || *limit > ~std::uint64_t{0} - *skip) return std::nullopt;
  return *skip + *limit;
}

}  // namespace zarn::runtime
