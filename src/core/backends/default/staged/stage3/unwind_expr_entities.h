#pragma once
// Nodes, relationships and their properties as values inside the lists an
// UNWIND reads per row. Stage 3 SQL never names the dictionary tables, so
// names come from the statement's name-table copies (filter_helpers.h):
// the values equal those the projection builds from the dictionary.

#include <cstdint>
#include <string>
#include <string_view>

namespace zarn::staged {

// The JSON text of the node (relationship) whose id `id` yields, marked
// with its kind as list elements are; NULL for a NULL id.
std::string unwind_entity_json_sql(bool is_edge, std::string_view id);

// properties() of the node (relationship) whose id `id` yields, as a
// JSON-backed map; NULL for a NULL id.
std::string unwind_entity_properties_sql(bool is_edge, std::string_view id);

// nodes(p) (relationships(p)) of the row whose key is `row_key` in the path
// table of path `index`, as a JSON-backed list of kind-marked objects; NULL
// for a row without path rows.
std::string unwind_path_elements_sql(std::uint64_t index, std::string_view row_key, bool nodes);

// The path value of the row whose key is `row_key` in the path table of
// path `index`; NULL for a row without path rows.
std::string unwind_path_value_sql(std::uint64_t index, std::string_view row_key);

}  // namespace zarn::staged
