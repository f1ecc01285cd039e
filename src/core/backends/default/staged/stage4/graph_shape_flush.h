#pragma once
// Graph-shape bookkeeping of a write block: during the block, signed changes
// collect in four temporary delta tables (node scope, node property,
// relationship scope, relationship property); one flush at the end folds
// them into the graph_shape_* counter tables. The runtime's bulk writes and
// DETACH DELETE use the same flush.

#include <array>
#include <cstdint>
#include <string>

namespace zarn::staged::stage4 {

// Byte 0 node scope, 1 node property, 2 relationship scope, 3 relationship
// property; a non-zero byte selects the section.
using ShapeSections = std::array<std::uint8_t, 4>;

inline constexpr const char* kNodeScopeDelta = "__zarn_gs_node_scope_delta";
inline constexpr const char* kNodePropertyDelta = "__zarn_gs_node_property_delta";
inline constexpr const char* kEdgeScopeDelta = "__zarn_gs_edge_scope_delta";
inline constexpr const char* kEdgePropertyDelta = "__zarn_gs_edge_property_delta";

// Drops the four delta tables and the four grouped tables, then creates the
// delta tables empty.
std::string graph_shape_delta_tables_sql();

// "DROP TRIGGER IF EXISTS" of the eleven delta triggers.
std::string graph_shape_trigger_drop_sql();

// Folds the selected sections' deltas into the counters: groups whose net
// change is 0 are skipped, counters that fall to 0 or below are deleted, a
// missing counter is created only when `allow_insert` and its net change is
// positive. Ends by dropping the triggers (when asked) and every delta and
// grouped table.
std::string graph_shape_delta_flush_sql(const ShapeSections& sections, bool allow_insert, bool drop_triggers);

// Every section, no counter inserts, triggers kept.
std::string graph_shape_delta_flush_all_sql();

}  // namespace zarn::staged::stage4
