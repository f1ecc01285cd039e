#pragma once
// The label group of a label set for nodes a write creates or relabels. The
// group may not exist yet: the statements that make sure of it (INSERT OR
// IGNORE, so a set planned twice or already stored stays one group) are
// appended to the steps, and the SQL that reads its id is returned.

#include <string>
#include <vector>

#include "core/backends/default/staged/stage4/stage4_ops.h"

namespace zarn::staged::stage4 {

// "1" (the empty set's group) with no step for no labels; else
// "(SELECT id FROM label_group WHERE signature = '<ids>')" after the step.
// Labels are ordered by id, repeats counted once.
std::string label_group_id_sql(const Stage4Context& context, Steps& steps, const std::vector<std::string>& labels);

}  // namespace zarn::staged::stage4
