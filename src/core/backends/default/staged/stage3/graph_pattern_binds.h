#pragma once
// The base rows of a block driven by a MATCH of nodes and fixed-length
// relationships: one row per match, crossed with the previous block's rows
// when a seed feeds the block (variables it carries are not matched again).
// A connected pattern is one INSERT; a pattern of disconnected parts builds
// each part once into a table of its own and crosses them
// (pattern_components.h). UNWIND lists beside the MATCH multiply its rows.

#include <string>
#include <vector>

#include "core/backends/default/staged/binds_schema.h"
#include "core/backends/default/staged/stage3/block_analysis.h"
#include "core/backends/default/staged/stage3/pattern_components.h"
#include "core/backends/default/staged/stage3/stage3_steps.h"

namespace zarn::staged {

// The statements that fill `target` (a fresh binds table) with the step's
// pattern matches. Shape errors (InvalidQuery "unsupported Stage3 shape:
// ...") for slots out of bounds and filters of anonymous relationships that
// cannot run inline. A MATCH of parts crossed whole, beside no UNWIND,
// applies `filter` as it crosses them (pattern_components.h).
std::vector<std::string> graph_pattern_binds_sql(const Stage3Context& context, const Stage3Analysis& analysis,
                                                 const BaseStep& step, const std::string& target,
                                                 MadeRowsFilter* filter = nullptr);

}  // namespace zarn::staged
