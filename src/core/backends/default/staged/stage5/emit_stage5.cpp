/*
 * Plans what a block emits after its writes as a list of steps, without running them. A plan with
 * no projection gives an empty output. Otherwise one scope over the Stage 3 output and the plan
 * feeds both the optional check on paged items and one of four emitters, chosen by whether the
 * projection is a WITH and whether it aggregates.
 */
#include "core/backends/default/staged/stage5/emit_stage5.h"

#include "core/backends/default/staged/handed_on_rows.h"
#include "core/backends/default/staged/stage5/paged_items_check.h"
#include "core/backends/default/staged/stage5/return_aggregates.h"
#include "core/backends/default/staged/stage5/return_select.h"
#include "core/backends/default/staged/stage5/stage5_clauses.h"
#include "core/backends/default/staged/stage5/with_aggregates.h"

namespace zarn::staged {

Stage5Output emit_stage5(const Stage5Context& context, const StageOutput& stage3, const engine::ir::HybridPlan& plan) {
  if (!plan.projection) return {};
  const engine::ir::Projection& projection = *plan.projection;
  const ProjectionScope scope{context.block_ids, &stage3, &plan,
                              context.deleted_edge_types ? &*context.deleted_edge_types : nullptr};
  Stage5Output out;
  // Goes in before anything else, so the check precedes the steps that yield or hand over rows.
  if (auto check = paged_items_check_sql(scope, projection)) out.steps.emplace_back(engine::op::Exec{std::move(*check)});
  if (projection.is_with) {
    WithHandover handover = projection.aggregating ? emit_with_aggregates(scope, projection)
                                                   : emit_with_handover(scope, projection);
    handover.next.host_row_ids = handed_on_row_ids(projection, stage3.host_row_ids);
    out.result = Stage5Result::HandOver;
    // Appended, not assigned, because the paged-items check may already be in the list.
    out.steps.insert(out.steps.end(), std::make_move_iterator(handover.steps.begin()),
                     std::make_move_iterator(handover.steps.end()));
    out.handover = std::move(handover.next);
    return out;
  }
  ReturnSelect select =
      projection.aggregating ? emit_return_aggregates(scope, projection) : emit_return_select(scope, projection);
  out.result = Stage5Result::Final;
  out.steps.emplace_back(engine::op::YieldSelect{std::move(select.sql), std::move(select.column_kinds)});
  return out;
}

}  // namespace zarn::staged
