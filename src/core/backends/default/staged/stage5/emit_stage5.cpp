#include "core/backends/default/staged/stage5/emit_stage5.h"

#include "core/backends/default/staged/handed_on_rows.h"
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
  if (projection.is_with) {
    WithHandover handover = projection.aggregating ? emit_with_aggregates(scope, projection)
                                                   : emit_with_handover(scope, projection);
    handover.next.host_row_ids = handed_on_row_ids(projection, stage3.host_row_ids);
    return Stage5Output{Stage5Result::HandOver, std::move(handover.steps), std::move(handover.next)};
  }
  ReturnSelect select =
      projection.aggregating ? emit_return_aggregates(scope, projection) : emit_return_select(scope, projection);
  Stage5Output out;
  out.result = Stage5Result::Final;
  out.steps.emplace_back(engine::op::YieldSelect{std::move(select.sql), std::move(select.column_kinds)});
  return out;
}

}  // namespace zarn::staged
