#pragma once
// The explicit graph-shape delta statements of the writes: each adds the
// counts of what one write step made, or is about to remove, to a delta
// table (graph_shape_flush.h).
// A node counts once per label of its label group, or once under label 0
// without labels; a property counts under its storage class and, for a
// blob, the hex of its tag byte.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zarn::staged::stage4 {

// Nodes of a table with columns id and label_group_id (the literal-node
// table), then their stored properties.
std::string literal_nodes_scope_delta_sql(std::string_view nodes_table);
std::string literal_nodes_property_delta_sql(std::string_view nodes_table);

// Nodes of a table with column id that all carry one label group, then their
// stored properties of the given keys.
std::string created_nodes_scope_delta_sql(std::string_view nodes_table, std::string_view label_group_sql);
std::string created_nodes_property_delta_sql(std::string_view nodes_table, const std::vector<std::int64_t>& key_ids,
                                             std::string_view label_group_sql);

// Relationships of one type from a table with columns
// source_label_group_id and target_label_group_id.
std::string created_edges_scope_delta_sql(std::string_view endpoints_table, std::int64_t type_id);
// Properties (edge_id, key_id, value) of the relationships of `rels_table`
// (id, source_label_group_id, target_label_group_id), all of one type.
std::string created_edges_property_delta_sql(std::string_view props_table, std::string_view rels_table,
                                             std::int64_t type_id);

// Signed counts of stored rows under their current labels, for the writes
// that change or remove what exists: a step counts the rows it touches with
// -1 before it changes them and with +1 afterwards. `from` is a FROM clause
// that binds the rows under the alias the function names (np for node
// properties, ep for relationship properties, n for nodes, e for
// relationships); `where` filters them ("" for none).
enum class DeltaSign { Remove, Add };
std::string node_properties_delta_sql(DeltaSign sign, std::string_view from, std::string_view where);
std::string edge_properties_delta_sql(DeltaSign sign, std::string_view from, std::string_view where);

// The FROM clause of the property rows a write touches: "FROM {rows} w CROSS
// JOIN {props} AS {alias} ON {alias}.{owner} = w.{row_owner} AND
// {alias}.key_id = {key}". CROSS JOIN keeps the written rows outside, so each
// is looked up by its key; the planner, knowing nothing of a temporary table,
// would otherwise scan the whole property table.
std::string touched_properties_from_sql(std::string_view rows, std::string_view props, std::string_view alias,
                                        std::string_view owner, std::string_view row_owner, std::string_view key);
std::string nodes_scope_delta_sql(DeltaSign sign, std::string_view from, std::string_view where);
std::string edges_scope_delta_sql(DeltaSign sign, std::string_view from, std::string_view where);

}  // namespace zarn::staged::stage4
