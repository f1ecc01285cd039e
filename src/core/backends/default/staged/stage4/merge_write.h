#pragma once
// MERGE of one hop over a block's binds table, set-based. The rows are
// grouped by what they look for (the ids of the bound ends and the match
// property values, in their stored form); a group binds every match, in
// id order, or makes the hop once, so later rows of the statement see what
// an earlier row made. The first row of a group that made the hop runs ON
// CREATE, every other row ON MATCH. The binds table is then rebuilt with the
// hop's variables bound: a row that matched twice becomes two rows.

#include <cstdint>

#include "core/backends/default/staged/stage4/set_write.h"
#include "core/engine/ir/hybrid_plan.h"

namespace zarn::staged::stage4 {

// The text of the run-time failure of a null match value.
std::string merge_null_property_message(const std::string& key);

// Throws EngineError: InvalidQuery "unsupported Stage4 shape: MERGE has
// duplicate match key '{}'", the errors of the value lowering and of the SET
// items, Internal for a missing binds column or dictionary id. The steps
// fail at run time with merge_null_property_message for a null match value.
void plan_merge(const WriteTarget& target, const engine::ir::MergeWrite& merge, std::uint64_t& temp_counter,
                Steps& steps);

// The path tables (path_tables.h) of the block, filled again after one of
// its MERGEs: a MERGE numbers the rows again, so the paths of the MATCH and
// the OPTIONAL MATCH groups are read back from the rows as they are now, and
// each MERGE's named path from the id columns of its elements (no rows yet
// for a MERGE still to come). A row whose path misses an element (a NULL
// end) gets none: its path is NULL. Internal for a missing id column.
void plan_paths_after_merge(const WriteTarget& target, const engine::ir::HybridPlan& plan, Steps& steps);

}  // namespace zarn::staged::stage4
