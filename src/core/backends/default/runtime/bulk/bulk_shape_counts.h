#pragma once
// Graph-shape counter upkeep of the bulk scripts, one grouped statement per
// change instead of one per element: a node counts under each of its labels
// (label 0 without any), a relationship under each pair of its endpoints'
// labels, a property value under its owner's labels, its storage class and,
// for a blob, the hex of its first byte. NULL never counts; a counter that
// reaches 0 is deleted.

#include <cstdint>
#include <string>
#include <vector>

namespace zarn::runtime::bulk {

// The one-column derived table `label_id` of the ids (0 when empty).
std::string label_rows_sql(const std::vector<std::int64_t>& label_ids);

// Adds `count_sql` (a scalar subquery) nodes under every label of the rows,
// nothing when it is 0.
std::string node_scope_add_sql(const std::string& count_sql, const std::string& label_rows);

// Adds the non-NULL values of `props_table` (key_id, value) under every label
// of the rows: for new nodes that all carry those labels.
std::string property_counts_for_labels_sql(const std::string& props_table, const std::string& label_rows);

// The counts of `values_sql` (a SELECT of node_id and value) for key
// `key_id`, each node under its own labels: added (a missing counter
// created) or subtracted (counters reaching 0 deleted).
std::string property_counts_add_sql(const std::string& values_sql, std::int64_t key_id);
std::string property_counts_subtract_sql(const std::string& values_sql, std::int64_t key_id);

// Adds the new relationships of type `type_id` listed in `table` (one row
// per relationship with source_label_group_id and target_label_group_id),
// each under every (source label, target label) pair of its endpoints.
std::string edge_scope_add_sql(const std::string& table, std::int64_t type_id);

// Adds the non-NULL values of `props_table` (edge_id, key_id, value) of
// relationships of type `type_id`, their endpoint groups read from
// `map_table` (edge_id, source_label_group_id, target_label_group_id).
// Subtracting them instead deletes the counters that reach 0; for the
// values being replaced.
std::string edge_property_counts_add_sql(const std::string& props_table, const std::string& map_table,
                                         std::int64_t type_id);
std::string edge_property_counts_subtract_sql(const std::string& props_table, const std::string& map_table,
                                              std::int64_t type_id);

}  // namespace zarn::runtime::bulk
