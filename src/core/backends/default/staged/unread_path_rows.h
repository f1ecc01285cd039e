#pragma once
// A named path's table serves only the steps that read it: a path nothing
// reads (OPTIONAL MATCH q = (y)-->(z) RETURN count(*)) should not have its
// rows written for every row of the block, nor written again for rows an
// OPTIONAL MATCH multiplied when only a filter before it read them.

#include <vector>

#include "core/engine/op.h"

namespace zarn::staged {

// Removes the steps that create, fill or trim a path table no later step of
// `steps` names. A step that runs code whose SQL cannot be seen, as a
// callback's, counts as naming every path table.
void drop_unread_path_tables(std::vector<engine::Op>& steps);

}  // namespace zarn::staged
