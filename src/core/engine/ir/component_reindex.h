#pragma once
// Renumbering node slots per connected component: when a MATCH falls apart
// into groups that share no node variable, each group is planned on its own
// and its node slots must follow the group's own numbering. Relationship
// slots are not renumbered.

#include <unordered_map>
#include <vector>

#include "base/engine_error.h"
#include "core/engine/ir/ir_expr.h"

namespace zarn::engine::ir {

// Node slot to the node slots linked to it; a link is recorded both ways.
using NodeAdjacency = std::unordered_map<Slot, std::vector<Slot>>;
// A node slot of the whole pattern to its slot within its component.
using ReindexMap = std::unordered_map<Slot, Slot>;

void add_link_both_ways(NodeAdjacency& adjacency, Slot a, Slot b);

// The component slot of a node. Throws EngineError Internal when the
// component lacks the node.
Slot reindex_lookup(const ReindexMap& map, Slot node);

// A node Prop access on a mapped slot gets the mapped slot; everything else
// (relationship properties included) stays.
void reindex_pred_access(ResolvedPredAccess& access, const ReindexMap& map);

// In place: predicate operands, and Node correlations of existence tests and
// subqueries whose slot the map holds. Pattern filters, labels and
// expression operands are left as they are.
void reindex_filter_node_vars(ResolvedWhereIR& filter, const ReindexMap& map);

}  // namespace zarn::engine::ir
