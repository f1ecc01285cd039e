/*
 * Builds the subquery that finds label groups holding all the given labels, by counting matches
 * per group.
 */
#include "core/backends/default/staged/label_group_filter.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

namespace zarn::staged {

std::string label_group_filter_sql(std::vector<std::int64_t> label_ids) {
  std::sort(label_ids.begin(), label_ids.end());
  // The count below must be of distinct ids: 7, 3, 7 becomes IN (3, 7) with count 2, while 3 could
  // never be reached.
  label_ids.erase(std::unique(label_ids.begin(), label_ids.end()), label_ids.end());
  if (label_ids.empty()) return "SELECT 1 WHERE 0";
  return fmt::format(
      "SELECT group_id FROM label_group_member WHERE type_id IN ({}) GROUP BY group_id HAVING "
      "COUNT(DISTINCT type_id) = {}",
      fmt::join(label_ids, ", "), label_ids.size());
}

}  // namespace zarn::staged
