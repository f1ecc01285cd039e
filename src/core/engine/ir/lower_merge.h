#pragma once
// MERGE clauses of a block as MergeWrite ops: one per hop of the pattern
// (a single node, or node-relationship-node), each saying which ends the
// rows bind already, what to look for, what to make when nothing matches,
// and the ON CREATE and ON MATCH items.

#include <set>
#include <string>
#include <vector>

#include "core/engine/ir/hybrid_plan.h"
#include "ql/ast/syntax_tree.h"

namespace zarn::engine::ir {

struct MergeScopes {
  // Every variable of the block, name to slot (or value column); the
  // variables the writes make are included.
  const NameSlots& nodes;
  const NameSlots& edges;
  const NameSlots& values;
  // The graph variables bound when the MERGE runs, and the slots of those
  // that have one (what a MERGE property value may read).
  const std::set<std::string>& live_nodes;
  const std::set<std::string>& live_edges;
  const NameSlots& live_node_slots;
  const NameSlots& live_edge_slots;
  const NameSlots& paths;  // path variable to path index, a MERGE's own included
};

// Appends the hops of `clause` (its unnamed elements named already) to
// `writes`, and the names it reads or binds to `referenced`. A named path
// goes with the last hop; its unnamed relationships keep their names then,
// so the rows carry them. Throws
// EngineError InvalidQuery for a malformed pattern ("MERGE multi-hop
// supports only single-hop right-directed relationships", ...), a variable
// bound already and declared again, and the errors of the value and SET
// lowerings.
void lower_merge(const ql::MergeClause& clause, const MergeScopes& scopes, std::vector<WriteOp>& writes,
                 std::set<std::string>& referenced);

}  // namespace zarn::engine::ir
