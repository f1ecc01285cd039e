/*
 * Checks the SQL that finds label groups holding all requested types: {7, 3, 7} shrinks to two
 * distinct ids, and no ids match nothing.
 */
#include "core/backends/default/staged/label_group_filter.h"

#include <gtest/gtest.h>

namespace zarn::staged {
namespace {

TEST(LabelGroupFilter, SortedDistinctIdsOrNothing) {
  EXPECT_EQ(label_group_filter_sql({7, 3, 7}),
            "SELECT group_id FROM label_group_member WHERE type_id IN (3, 7) GROUP BY group_id HAVING "
            "COUNT(DISTINCT type_id) = 2");
  EXPECT_EQ(label_group_filter_sql({}), "SELECT 1 WHERE 0");
}

}  // namespace
}  // namespace zarn::staged
