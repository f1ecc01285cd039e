#pragma once
// Access into values whose kind is only known when the statement runs:
// indexing, member and property reads, keys and ids. Lists and maps travel
// as JSON (tag 0x03), entities as tagged values or references, stored values
// in their storage forms, so each builder first finds out in SQL what it was
// given. Values of the wrong kind give NULL, never an error. Operand texts
// are inserted unchanged.

#include <string>
#include <string_view>

namespace zarn::sql {

// list[i] on JSON array text: a negative index counts from the end, an index
// outside the list gives NULL; JSON true and false come out as the stored
// booleans X'01' and X'00', nested arrays and objects as JSON values.
std::string list_index_sql(std::string_view list_json, std::string_view index);

// x[k] on any value: the k-th element of a list, the member k of a map, the
// property k of a node, relationship or temporal value (dynamic_property_access_sql).
// NULL when either side is NULL; a TypeError for a list with a non-integer
// index, a keyed value with a non-string key, or any other value.
// Key ids are read by name from `key_table` (key_dict or a copy of it), as
// in dynamic_property_access_sql and keys_sql.
std::string json_subscript_sql(std::string_view x, std::string_view k, std::string_view key_table = "key_dict");
// access_sql (a keyed read with key_sql) when the key is a string, NULL for
// a NULL key, a TypeError for any other key.
std::string string_key_access_sql(std::string_view key_sql, std::string_view access_sql);

// x[key] with a key computed at run time: a temporal component, a map member,
// or the stored property of a node or relationship read by id and key name.
std::string dynamic_property_access_sql(std::string_view x, std::string_view key,
                                        std::string_view key_table = "key_dict");
// The same with the key's id given as SQL (such as a constant read from a
// snapshot of the key dictionary). Every read of a field of a runtime value
// goes through this one dispatch, so all routes agree on what x.key means.
std::string property_access_by_key_id_sql(std::string_view x, std::string_view key, std::string_view key_id_sql);

// keys(x): the property keys of an entity or the keys of a map, sorted.
std::string keys_sql(std::string_view x, std::string_view key_table = "key_dict");

// id(x) of any value: a number, an entity object's identity, or either held
// inside a JSON string.
std::string entity_id_sql(std::string_view x);

// The id of the node (with `relationship`, the relationship) the value x
// holds, NULL for an entity of the other kind or NULL; a value that is no
// entity fails with the property access TypeError. A pattern element named
// like a value (a node unwound from a list) stands for that entity.
std::string entity_id_of_kind_sql(std::string_view x, bool relationship);
// The same, NULL for a value that is no entity (a number, a map, a list).
std::string held_entity_id_of_kind_sql(std::string_view x, bool relationship);
// The id of the relationship x holds, NULL for a value that is no entity;
// a node fails with the TypeError "<what> must be a relationship".
std::string held_relationship_id_sql(std::string_view x, std::string_view what);

}  // namespace zarn::sql
