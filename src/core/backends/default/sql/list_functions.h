#pragma once
// Cypher's list functions over JSON lists, and split and range, which build
// lists. Results that are lists carry tag 0x03 (json_value_blob_sql) unless
// said otherwise; booleans are stored booleans. A NULL or non-list argument
// gives NULL, never an error. Operand texts are inserted unchanged.

#include <string>
#include <string_view>

namespace zarn::sql {

// nodes(p) / relationships(p) of a path held as a JSON list (any runtime
// form): its node objects (kind-marked "node" or carrying labels) resp. its
// relationship objects (kind-marked or carrying type, start and end), in order.
std::string json_list_nodes_sql(std::string_view x);
std::string json_list_relationships_sql(std::string_view x);

// split(s, sep); an empty separator gives the one-element list [s].
std::string split_text_sql(std::string_view s, std::string_view sep);

// reverse(x) of JSON text: a JSON array element by element, a JSON string
// character by character (plain text).
std::string reverse_sql(std::string_view x);
// The JSON array x reversed, untagged.
std::string json_list_reverse_sql(std::string_view x);

// range(start, end, step), both ends included; a zero step gives NULL.
std::string scalar_range_sql(std::string_view start, std::string_view end, std::string_view step);

// Whether a progression at `value` takes one more `step` without passing
// `last`. The step is compared with the distance left, since value + step
// may leave 64 bits, where SQLite goes on in floating point.
std::string progression_continues_sql(std::string_view value, std::string_view step, std::string_view last);

// all(), any(), single() over JSON text holding booleans, with Cypher's
// three-valued logic: a decisive element wins over nulls.
std::string bool_list_all_sql(std::string_view x);
std::string bool_list_any_sql(std::string_view x);
std::string bool_list_single_sql(std::string_view x);

}  // namespace zarn::sql
