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

// The rows of a MERGE's named path (path_tables.h), read back from the
// binds rows' id columns once the block's writes are planned (a later MERGE
// numbers the rows again). A row whose path misses an element (a MERGE
// passed over a row with a NULL end) gets none: its path is NULL. Internal
// for a missing id column.
void plan_merge_path(const WriteTarget& target, const engine::ir::MergePath& path, Steps& steps);

}  // namespace zarn::staged::stage4
