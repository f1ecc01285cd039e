#pragma once
// How one step of a recursive walk leaves the node it stands on: through the
// edges whose start (or end) is that node, read by the endpoint index from
// each walk row. Left to itself the planner knows nothing of a recursive
// table and may instead scan every edge of the types for each walk row, a
// cost that grows with the square of a chain.

#include <string>
#include <string_view>
#include <vector>

namespace zarn::sql {

// Along the arrow (out of the node by the edge's start), against it, or both.
enum class StepWay { Along, Against, Both };

// One SELECT of the step over the edge alias `e`: the join of `e` (with its
// index hint) on `node`, and the node the step reaches.
struct WalkStepBranch {
  std::string join;
  std::string next;
};

// One branch for a directed step; two for an undirected one, the second
// without self-loops, which the first already takes.
std::vector<WalkStepBranch> walk_step_branches(StepWay way, std::string_view e, std::string_view node);

}  // namespace zarn::sql
