#pragma once
// The write clauses of a block, in clause order, as the block's WriteOp
// list. A variable a CREATE makes can be used by a later write of the same
// block; one a DELETE removed is no longer bound for later writes.

#include <set>
#include <string>
#include <vector>

#include "core/engine/ir/hybrid_plan.h"
#include "core/engine/segment.h"

namespace zarn::engine::ir {

struct BlockWriteScopes {
  // Every variable of the block, name to slot (or path index, or value
  // column); the variables the writes make are included.
  const NameSlots& nodes;
  const NameSlots& edges;
  const NameSlots& paths;
  const NameSlots& values;
  // The graph variables bound before the writes run.
  const std::set<std::string>& bound_nodes;
  const std::set<std::string>& bound_edges;
};

struct BlockWrites {
  std::vector<WriteOp> writes;
  // Variables the CREATE values read, the existing nodes CREATE connects,
  // the variables of MERGE patterns, of SET and REMOVE items and the
  // DELETE operands' variables.
  std::set<std::string> referenced;
};

// Throws EngineError InvalidQuery with the message of the first malformed
// CREATE or MERGE pattern, SET or REMOVE item or DELETE operand.
BlockWrites lower_block_writes(const std::vector<BlockWrite>& writes, const BlockWriteScopes& scopes);

}  // namespace zarn::engine::ir
