#pragma once
// The nodes a read need not join to the node table: an end of one directed
// relationship that nothing else reads. Every relationship's ends are
// stored nodes, so the relationship row alone stands for such a node; the
// join would only add a lookup per relationship.

#include <set>

#include "core/engine/ir/read_plan.h"

namespace zarn::sql::read {

// Node slots with no labels and no filter, one end of exactly one fixed
// directed relationship (a self-loop pattern is two ends) whose name no
// other relationship shares, outside every variable-length relationship and
// path, with no other slot of their name, and read by no projection item. A
// named node qualifies only without a residual filter (which may read it).
// None when the projection is empty (its placeholder column reads a node).
std::set<engine::ir::Slot> free_relationship_ends(const engine::ir::ReadPlan& plan);

}  // namespace zarn::sql::read
