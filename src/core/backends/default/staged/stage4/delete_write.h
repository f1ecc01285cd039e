#pragma once
// DELETE and DETACH DELETE over a block's binds table: the targets of all
// rows are collected into a relationship-id and a node-id table, then the
// relationships go, then the nodes. A plain DELETE of a node that keeps a
// relationship not deleted by the same clause fails the statement before
// anything of the clause is deleted; DETACH DELETE takes the node's
// relationships with it.

#include <cstdint>

#include "core/backends/default/staged/stage4/set_write.h"

namespace zarn::staged::stage4 {

// The error a plain DELETE raises for a node that still has relationships:
// the two texts around the node's id.
inline constexpr const char* kConnectedNodeMessageHead = "Cannot delete node<";
inline constexpr const char* kConnectedNodeMessageTail =
    ">, because it still has relationships. To delete this node, you must first delete its relationships.";

// Every relationship a DELETE removes leaves its id and type name here for
// the rest of the statement, so type(r) of a deleted r still answers.
inline constexpr const char* kDeletedEdgeTypesTable = "__deleted_edge_types";

// Throws EngineError: Internal for a missing binds column or variable slot,
// the errors of the expression lowering for expression targets.
void plan_delete(const WriteTarget& target, const engine::ir::DeleteWrite& write, std::uint64_t& temp_counter,
                 Steps& steps);

}  // namespace zarn::staged::stage4
