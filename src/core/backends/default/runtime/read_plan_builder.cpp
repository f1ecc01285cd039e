/*
 * Offers a statement to a fixed list of shape recognisers and returns the plan of the first one
 * that accepts it.
 */
#include "core/backends/default/runtime/read_plan_builder.h"

#include "core/backends/default/runtime/bulk/bulk_edge_read.h"
#include "core/backends/default/runtime/match_with_shape.h"
#include "core/backends/default/runtime/optional_match_shapes.h"
#include "core/backends/default/runtime/unwind_chain_shape.h"

namespace zarn::runtime {

std::optional<engine::StatementPlan> build_read_plan(const backend::Store& db, const std::vector<ql::Clause>& clauses) {
  using Shape = std::optional<engine::StatementPlan> (*)(const backend::Store&, const std::vector<ql::Clause>&);
  // The order matters when more than one shape would take the same statement: a recogniser is
  // asked only after those before it have declined.
  for (const Shape shape : {bulk::try_bulk_edge_read, plan_match_then_optional, plan_optional_alone,
                            plan_passthrough_with, plan_match_with_return, plan_unwind_chain}) {
    if (auto plan = shape(db, clauses)) return plan;
  }
  return std::nullopt;
}

}  // namespace zarn::runtime
