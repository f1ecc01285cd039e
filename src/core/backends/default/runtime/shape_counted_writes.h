#pragma once
// Direct writes of the row-by-row write steps, each keeping the four
// graph-shape counters exact as the staged writer's deltas do: a node counts
// once under each of its labels (label 0 without any), a relationship once
// per (source label, target label) pair of its endpoints, and a property
// value under its owner's labels, its storage class and (for a blob) the hex
// of its first byte. NULL is never counted. Every call runs inside the
// caller's write transaction; SQLite failures are thrown as EngineError
// (Sqlite), the writes already made staying for the caller's rollback.

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/backends/default/runtime/property_lookups.h"

struct sqlite3;

namespace zarn::runtime {

// A node of the given labels (repeats ignored); its id.
std::int64_t insert_node_with_shape(sqlite3* db, const std::vector<std::int64_t>& label_ids);

// A relationship of the type; its id.
std::int64_t insert_edge_with_shape(sqlite3* db, std::int64_t from_node, std::int64_t to_node, std::int64_t type_id);

// Each write in order: a NULL value removes the property. The old value's
// counts go, the new one's come.
void write_node_properties(sqlite3* db, std::int64_t node_id, const std::vector<PropertyWrite>& writes);

// Adds `delta` to a property counter: a positive delta creates a missing row,
// a negative one leaves a missing row missing and deletes rows reaching 0.
void bump_node_property_shape(sqlite3* db, std::int64_t label_id, std::int64_t key_id, std::string_view storage_class,
                              std::string_view tag, std::int64_t delta);
struct EdgeShapeKey {
  std::int64_t type_id = 0;
  std::int64_t source_label_id = 0;
  std::int64_t target_label_id = 0;
};
// The (type, source label, target label) rows of relationship ?1: one per
// label pair of its ends, label 0 for an end without labels.
inline constexpr const char* kEdgeShapeKeysSql =
    "SELECT e.type_id, COALESCE(src.type_id, 0), COALESCE(dst.type_id, 0)\n"
    "FROM edge AS e\n"
    "JOIN node AS s ON s.id = e.from_node\n"
    "JOIN node AS t ON t.id = e.to_node\n"
    "LEFT JOIN label_group_member AS src ON src.group_id = s.label_group_id\n"
    "LEFT JOIN label_group_member AS dst ON dst.group_id = t.label_group_id\n"
    "WHERE e.id = ?1";
void bump_edge_property_shape(sqlite3* db, const EdgeShapeKey& shape, std::int64_t key_id,
                              std::string_view storage_class, std::string_view tag, std::int64_t delta);

// The nodes of the merge label holding the merge value; when there is none,
// one new node with the merge labels and property (when the value is not
// NULL). Then the merge's writes on every such node; those nodes.
std::vector<std::int64_t> merge_node_by_property(sqlite3* db, const NodeLookup& merge);

// `count` nodes, each with the labels and then the two write lists.
struct NodeCreateSpec {
  std::vector<std::int64_t> labels;
  std::vector<PropertyWrite> first_writes;
  std::vector<PropertyWrite> second_writes;
  friend bool operator==(const NodeCreateSpec&, const NodeCreateSpec&) = default;
};
void create_nodes_with_properties(sqlite3* db, const NodeCreateSpec& spec, std::uint64_t count);

}  // namespace zarn::runtime
