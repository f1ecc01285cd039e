#pragma once
// A named path's table serves only the steps that read it: a path nothing
// reads (OPTIONAL MATCH q = (y)-->(z) RETURN count(*)) should not have its
// rows written for every row of the block.

#include <vector>

#include "core/engine/op.h"

namespace zarn::staged {

// Removes the steps that create, fill or trim a path table no other step of
// `steps` names. Keeps them all when a step runs code whose SQL cannot be
// seen, as a callback's.
void drop_unread_path_tables(std::vector<engine::Op>& steps);

}  // namespace zarn::staged
