// Relationship endpoint fragments and numbered names.

#include "core/backends/default/sql/edge_endpoint.h"

#include <gtest/gtest.h>

#include "core/engine/numbered_name.h"

namespace zarn::sql {
namespace {

// The flag picks the start with true and the end with false. The self-loop test brings its own
// leading AND, so it can be appended to a condition, and is empty when not wanted.
TEST(EdgeEndpoint, StartOrEnd) {
  EXPECT_EQ(edge_endpoint_col("e", true), "e.from_node");
  EXPECT_EQ(edge_endpoint_col("e", false), "e.to_node");
  EXPECT_EQ(edge_endpoint_eq_sql("e", "n.id", true), "e.from_node = n.id");
  EXPECT_EQ(edge_endpoint_eq_sql("e", "?1", false), "e.to_node = ?1");
  EXPECT_EQ(not_self_loop_sql("e", true), " AND e.from_node <> e.to_node");
  EXPECT_EQ(not_self_loop_sql("e", false), "");
}

// The second result is the number to pass to the following call.
TEST(NumberedName, NameAndNextNumber) {
  const auto [name, next] = engine::numbered_name("__binds", 3);
  EXPECT_EQ(name, "__binds_3");
  EXPECT_EQ(next, 4u);
}

}  // namespace
}  // namespace zarn::sql
