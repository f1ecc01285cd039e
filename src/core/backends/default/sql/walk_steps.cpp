/*
 * Gives the join text for one walk step, with INDEXED BY forcing the endpoint index: SQLite
 * refuses to prepare the statement if that index can't be used.
 */
#include "core/backends/default/sql/walk_steps.h"

#include <fmt/format.h>

namespace zarn::sql {

std::vector<WalkStepBranch> walk_step_branches(StepWay way, std::string_view e, std::string_view node) {
  const WalkStepBranch along{
      fmt::format("JOIN edge {0} INDEXED BY idx_edge_from_type_to_id ON {0}.from_node = {1}", e, node),
      fmt::format("{}.to_node", e)};
  const WalkStepBranch against{
      fmt::format("JOIN edge {0} INDEXED BY idx_edge_to_type_from_id ON {0}.to_node = {1}", e, node),
      fmt::format("{}.from_node", e)};
  switch (way) {
    case StepWay::Along: return {along};
    case StepWay::Against: return {against};
    case StepWay::Both: break;
  }
  WalkStepBranch back = against;
  // A self-loop 5 -> 5 matches both joins, so without this test an undirected step would take it
  // twice.
  back.join += fmt::format(" AND {0}.from_node <> {0}.to_node", e);
  return {along, back};
}

}  // namespace zarn::sql
