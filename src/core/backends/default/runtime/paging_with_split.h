#pragma once
// A block that ends in a WITH which orders or pages its rows, then a RETURN
// that cannot take that WITH in (it aggregates, or orders or pages the rows
// again), runs as two blocks: the WITH hands its rows over, and a block of
// its own returns them.

#include <vector>

#include "core/engine/segment.h"

namespace zarn::runtime {

// The blocks with each such block cut after its WITH; the others unchanged.
std::vector<engine::StatementBlock> split_paging_withs(std::vector<engine::StatementBlock> blocks);

}  // namespace zarn::runtime
