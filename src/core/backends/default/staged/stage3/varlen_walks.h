#pragma once
// The walk of a variable-length relationship inside a pattern join: a
// recursive CTE that starts at every node the anchor end may stand for and
// takes one edge per step, and the join that ties its rows to the anchor's
// id in the pattern row.
//
// The walk carries the edge path "epath": "|" then each edge id followed by
// "|", always in written order (from the relationship's left node to its
// right one), whichever end the walk starts from. A step never takes an
// edge already on the path, so a cycle stops when an edge would repeat, and
// no walk goes past 64 hops.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/backends/default/staged/binds_schema.h"
#include "core/engine/ir/hybrid_plan.h"

namespace zarn::staged {

inline constexpr std::int64_t kMaxVarLenHops = 64;

// The hops a walk keeps, min..max: a bare `*` is 1..64, a negative bound
// counts as 0, max is capped at 64. A range whose max falls below its min
// (`*..0`, or a min above 64) keeps nothing.
struct VarLenHops {
  std::int64_t min = 1;
  std::int64_t max = kMaxVarLenHops;
};
VarLenHops varlen_hops(const engine::ir::RangeSpec& range);

// "__vl_{n}_walk" of the relationship.
std::string varlen_walk_cte_name(const engine::ir::VarLenEdgeBinding& edge);

// "__vl_{n}_rows_walk": the walk from the nodes that rows look up.
std::string varlen_row_walk_cte_name(const engine::ir::VarLenEdgeBinding& edge);

// A walk that continues the walks of the relationship joined just before,
// of the same MATCH, from their far nodes: `previous` names that walk's CTE,
// whose rows count from `min_depth` hops.
struct WalkChain {
  std::string previous;
  std::int64_t min_depth = 0;
};

// The recursive CTE body (columns anchor_id, node_id, depth, epath, prior,
// used) of the relationship walked from its left node when `from_left`,
// else from its right one, for the CTE named `walk`. `anchors` is a query
// whose column "id" lists the start nodes; with a `chain` the walk starts
// instead from the far node of every walk of chain->previous, and `prior`
// is that walk's key (varlen_walk_key_sql), `used` the edges of every walk
// of the chain ("|" then each id and "|", any order), which a step never
// takes again. Without a chain, prior is '' and used holds the walk's own
// edges. The relationship's own filter runs on every edge of the walk;
// throws InvalidQuery "unsupported Stage3 shape: variable-length
// relationship filter that does not run per hop" for one that cannot.
std::string varlen_walk_cte_sql(const BlockIds& ids, const engine::ir::VarLenEdgeBinding& edge, bool from_left,
                                std::string_view anchors, std::string_view walk, const WalkChain* chain = nullptr);

// The key of the walk row `alias` (prior, "/" and epath): a chained walk's
// prior equals the key of the walk it continues.
std::string varlen_walk_key_sql(std::string_view alias);

// The join line of the rows of walk `walk` that start at `anchor` (an id
// expression of the pattern row) and keep a hop count in range, under
// `alias`; `extra` is appended to its ON condition. The walk's far node is
// "{alias}.node_id" and its path "{alias}.epath".
std::string varlen_walk_join_sql(const engine::ir::VarLenEdgeBinding& edge, std::string_view walk,
                                 std::string_view alias, std::string_view anchor, std::string_view extra);

// A relationship list a seed row carries standing for the relationship, as
// in WITH [r1, r2] AS rs ... MATCH (a)-[rs*]->(b): nothing is walked; the
// list must be a chain of existing relationships of the pattern's types,
// running the pattern's way, with a length in hop range. Its first and
// last nodes bind the relationship's left and right nodes. Throws
// InvalidQuery "unsupported Stage3 shape: undirected variable-length
// relationship over a carried relationship list".
struct CarriedListWalk {
  std::vector<std::string> conditions;
  std::string left_node;
  std::string right_node;
  std::string epath;
};
CarriedListWalk carried_list_walk_sql(const BlockIds& ids, const engine::ir::VarLenEdgeBinding& edge,
                                      std::string_view list);

// The condition that the edge with id expression `edge_id` is not on the
// path `epath`.
std::string edge_not_on_path_sql(std::string_view edge_id, std::string_view epath);

// The condition that two paths share no edge.
std::string paths_disjoint_sql(std::string_view epath, std::string_view other);

}  // namespace zarn::staged
