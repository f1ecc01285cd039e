#pragma once
// Block orchestration: turns a block's analysis, its work units and its
// prelude tables into the ordered steps that fill the binds table. The SQL
// of the base rows comes from the base builder, that of the filters from
// the filter writers; index statements are written here.

#include <vector>

#include "core/backends/default/staged/binds_schema.h"
#include "core/backends/default/staged/stage3/block_analysis.h"
#include "core/backends/default/staged/stage3/stage3_steps.h"
#include "core/engine/op.h"

namespace zarn::staged {

// Preludes first (each DDL, then its further statements), then the units in
// order (the seed rows the WHERE rejects on carried values alone deleted
// before the base rows), then the deletes of the block's deferred filters.
// Blank statements are skipped. Throws what the builders and the filter writers throw.
std::vector<engine::Op> orchestrate_stage3_block(const Stage3Context& context, const Stage3Analysis& analysis,
                                                 const std::vector<Stage3Step>& units,
                                                 const std::vector<PreludeTable>& preludes);

// Whether the filter holds an EXISTS pattern outside an EXISTS subquery.
bool where_has_pattern_predicate(const engine::ir::ResolvedWhereIR& filter);

}  // namespace zarn::staged
