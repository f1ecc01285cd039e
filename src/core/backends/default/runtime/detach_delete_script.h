#pragma once
// DETACH DELETE of many nodes at once. The caller fills
// temp.__zarn_detach_delete_nodes(node_id) and runs the batches in order
// inside its write transaction: collect every relationship touching those
// nodes (a loop, or a relationship between two deleted nodes, once), record
// the negative graph-shape deltas of everything about to go, mark the
// entities dirty for the indexes when there are any, delete properties,
// relationships and nodes, fold the deltas into the counters and drop the
// work tables (the caller's __zarn_detach_delete_values too).

#include <string>
#include <vector>

namespace zarn::runtime {

inline constexpr const char* kDetachDeleteNodes = "__zarn_detach_delete_nodes";
inline constexpr const char* kDetachDeleteEdges = "__zarn_detach_delete_edges";

// `node_delta_sql` adds the deleted nodes' scope and property deltas (the
// caller knows how its nodes were collected); `dirty_marks_sql` copies the
// node and relationship ids into the index dirty tables and drops the dirty
// triggers, `dirty_restore_sql` creates them again after the deletes; both
// empty when the database has no vector or full-text index (then there are
// four batches).
std::vector<std::string> detach_delete_script(const std::string& node_delta_sql, const std::string& dirty_marks_sql,
                                              const std::string& dirty_restore_sql = {});

// The first batch alone: __zarn_detach_delete_edges made afresh and filled
// with every relationship touching a collected node.
std::string detach_delete_collect_edges_sql();

// The second batch alone: the delta tables made afresh, the relationship
// deltas of the collected relationships, then `node_delta_sql`.
std::string detach_delete_shape_deltas_sql(const std::string& node_delta_sql);

// The node-side deltas of the nodes in __zarn_detach_delete_nodes: each
// node once per label (label 0 without labels) and its stored properties.
std::string detach_delete_node_delta_sql();

}  // namespace zarn::runtime
