#pragma once
// Correlated subqueries on the graph tables by node or relationship id: type
// names, property keys, labels, label tests and property values. x and id are
// SQL expressions yielding an id; a NULL id gives NULL.

#include <string>
#include <string_view>

namespace zarn::sql {

// The relationship's type name.
std::string edge_type_name_sql(std::string_view x);
// type() of any relationship value: edge_type_name_sql over zarn_cypher_type_edge_id(<x>).
std::string cypher_type_edge_id_sql(std::string_view x);

// The entity's property keys in name order, as a JSON list value; key
// names come from `key_table` (key_dict or a copy of it).
std::string node_keys_sql(std::string_view x, std::string_view key_table = "key_dict");
std::string edge_keys_sql(std::string_view x, std::string_view key_table = "key_dict");

// The node's labels as a JSON list value; the empty list for a node without a
// label group row or an id without a node.
std::string node_labels_sql(std::string_view x);
// The same list as JSON text, in the layout the read emitters indent.
std::string node_labels_sql_v2(std::string_view id);
// json_value_blob_sql of node_labels_sql_v2.
std::string labels_value_sql(std::string_view id);
// 1 when the node carries the label (through its label group), else 0.
std::string node_has_label_by_name_sql(std::string_view id, std::string_view label);

// The stored value of the entity's property with key id key_id (an SQL expression).
std::string node_property_value_sql(std::string_view x, std::string_view key_id);
std::string edge_property_value_sql(std::string_view x, std::string_view key_id);

// The id of the start ("from_node") or end ("to_node") node of the
// relationship whose id x yields.
std::string edge_end_id_sql(std::string_view end_column, std::string_view x);
// The stored value of that node's property with key id key_id;
// edge_id_term stands as it is where the relationship's id is compared.
std::string edge_end_property_sql(std::string_view end_column, std::string_view key_id, std::string_view edge_id_term);

// All properties of the node (or relationship) whose id is owner_id as a JSON
// value: an object of key -> JSON value, or with as_key_value_strings a list
// of "key->display text"; keys in name order, {} or [] for none.
std::string entity_properties_sql(bool is_edge, std::string_view owner_id, bool as_key_value_strings,
                                  std::string_view key_table = "key_dict");

// The entity JSON object obj marked with its kind ("node" or "relationship")
// under the "__zarn$type" member, as objects inside lists carry it.
std::string tag_entity_json_sql(std::string_view obj, std::string_view kind);

}  // namespace zarn::sql
