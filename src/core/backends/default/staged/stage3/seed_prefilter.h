#pragma once
// The conjuncts of a block's MATCH WHERE that read only what the previous
// block hands over, tested on the handed-over rows before the block's
// pattern multiplies them: a row one of them rejects could only give rows
// the WHERE deletes after the join. The WHERE still runs whole on the
// joined rows, so which rows stay does not change.
//
// Only conjuncts that cannot raise move ahead (tests of carried node and
// relationship properties and labels, carried values and constants), so no
// row raises that the block would not have evaluated; a block whose rows
// an UNWIND, a row source or a procedure call also drives keeps its order.

#include <vector>

#include "core/backends/default/staged/stage3/block_analysis.h"
#include "core/engine/op.h"

namespace zarn::staged {

// The DELETE of the seed rows that fail those conjuncts; none when the
// block has no seed, no pattern, or no such conjunct.
std::vector<engine::Op> seed_prefilter_steps(const Stage3Context& context, const Stage3Analysis& analysis);

}  // namespace zarn::staged
