#pragma once
// The label groups that carry a set of labels. A node has every label of the
// set exactly when its label_group_id is one of the selected groups (label
// groups are immutable sets).

#include <cstdint>
#include <string>
#include <vector>

namespace zarn::staged {

// A subquery selecting the ids of the groups that contain every given label
// id; repeats count once. No ids selects nothing ("SELECT 1 WHERE 0").
std::string label_group_filter_sql(std::vector<std::int64_t> label_ids);

}  // namespace zarn::staged
