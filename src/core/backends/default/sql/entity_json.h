#pragma once
// Node and relationship values as JSON objects, built in SQL. A node object
// has the members identity, labels (as labels() lists them), properties (keys sorted)
// and elementId; a relationship object identity, start, end, type,
// properties and elementId. Inside lists objects also carry the member
// "__zarn$type" ("node" or "relationship"). The "by alias" forms read the rows
// a read SELECT joins (node alias t with n<v>_props, relationship rows e<v>,
// e<v>t, e<v>_props); the "by id" forms run correlated subqueries on an id
// expression.

#include <string>
#include <string_view>

#include "core/engine/ir/ir_record.h"

namespace zarn::sql {

using engine::ir::Slot;

std::string node_labels_json_by_alias_sql(std::string_view alias);
std::string node_props_json_by_id_sql(std::string_view id);
std::string edge_props_json_by_id_sql(std::string_view id);

std::string node_json_by_alias_sql(Slot var, std::string_view alias);
std::string edge_json_by_alias_sql(Slot var);
std::string node_json_correlated_sql(std::string_view alias);
std::string edge_json_correlated_sql(Slot var);
// NULL for a NULL id (a node an OPTIONAL MATCH left unbound).
std::string node_json_by_id_sql(std::string_view id);
// NULL for an id without a relationship.
std::string edge_json_by_id_sql(std::string_view id);

std::string tagged_node_json_by_alias_sql(Slot var, std::string_view alias);
std::string tagged_edge_json_by_alias_sql(Slot var);
std::string tagged_node_json_by_id_sql(std::string_view id);
std::string tagged_edge_json_by_id_sql(std::string_view id);

// The kind-marked object of the entity with that id, as a JSON value.
std::string entity_json_value_sql(bool is_relationship, std::string_view id);

// The same object as a JSON-backed value (tag 0x03), the form an entity
// keeps inside a list; NULL for a NULL id.
std::string entity_json_blob_sql(bool is_relationship, std::string_view id);

// The unmarked object as the value a column of an entity returns (tag 0x33
// for a node, 0x34 for a relationship); NULL for a NULL id.
std::string entity_payload_blob_sql(bool is_relationship, std::string_view id);

// The values above are calls of zarn_entity_value(form, id), which builds
// each distinct id's value once per place of a statement by running the
// form's SQL written out in place (correlated subqueries on `id`).
enum class EntityValueForm : int { MarkedNode = 0, MarkedRelationship = 1, Node = 2, Relationship = 3 };
inline constexpr int kEntityValueForms = 4;
std::string entity_value_in_place_sql(EntityValueForm form, std::string_view id);

// The kind-marked object of the node (or relationship) whose id `id` yields:
// the text of entity_json_blob_sql's value.
using EntityObjectSql = std::string (*)(bool is_relationship, std::string_view id);
std::string tagged_entity_json_by_id_sql(bool is_relationship, std::string_view id);
// The unmarked object (the text of entity_payload_blob_sql's value), as a
// path's elements hold it.
std::string entity_object_by_id_sql(bool is_relationship, std::string_view id);

// A value as the JSON element a list or map holds it as: a node or
// relationship, whether its payload or a reference (whose object
// `object_by_id` makes), is its kind-marked object, a path payload its
// entities in path order, unmarked (so that the path stays a path, not a
// list of nodes and relationships); anything else is its JSON text. The
// value is written once.
std::string marked_json_element_sql(std::string_view value, EntityObjectSql object_by_id = tagged_entity_json_by_id_sql);

// A value as an operand of '+': a node or relationship reference becomes its
// kind-marked object as a JSON-backed value (made by `object_by_id`), which
// a list takes as an element and addition refuses; any other value, NULL
// included, is unchanged. The value is written once.
std::string entity_reference_addend_sql(std::string_view value, EntityObjectSql object_by_id);

}  // namespace zarn::sql
