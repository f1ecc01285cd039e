#pragma once
// Calls of the registered zarn_cypher_* and zarn_value_* SQL functions, and
// the few Cypher functions written with SQLite built-ins. Arguments are SQL
// expressions inserted unchanged.

#include <optional>
#include <string>
#include <string_view>

namespace zarn::sql {

// "zarn_cypher_<name>(<x>)" for size, reverse, sort_key, to_boolean,
// to_integer, to_float, to_string, all, any, single.
std::string cypher_size_sql(std::string_view x);
std::string cypher_reverse_sql(std::string_view x);
std::string cypher_sort_key_sql(std::string_view x);
std::string cypher_to_boolean_sql(std::string_view x);
std::string cypher_to_integer_sql(std::string_view x);
std::string cypher_to_float_sql(std::string_view x);
std::string cypher_to_string_sql(std::string_view x);
std::string cypher_all_sql(std::string_view x);
std::string cypher_any_sql(std::string_view x);
std::string cypher_single_sql(std::string_view x);

std::string value_to_json_text_sql(std::string_view x);        // zarn_value_to_json_text(<x>)
std::string value_to_display_text_sql(std::string_view x);     // zarn_value_to_display_text(<x>)
std::string value_to_json_text_paren_sql(std::string_view x);  // zarn_value_to_json_text((<x>))
// Any value as a JSON value to embed in json_array or json_object.
std::string json_sql(std::string_view x);
// The aggregate JSON object of the group's (key text, JSON text) rows, in row
// order: json_group_object would cut a key at a NUL character.
std::string json_group_object_sql(std::string_view key, std::string_view value_json);

// "zarn_cypher_substring((<s>), (<start>)[, (<length>)])".
std::string cypher_substring_sql(std::string_view s, std::string_view start,
                                 std::optional<std::string_view> length);

// "zarn_cypher_list_slice((<list>), (<from>), (<to>), <hf>, <ht>)": a missing
// bound is (NULL) and its flag 0.
std::string cypher_list_slice_sql(std::string_view list, std::optional<std::string_view> from,
                                  std::optional<std::string_view> to);

// "zarn_cypher_checked_argument((<x>), '<kind>', '<what>')": x when it is
// NULL or of the kind ("string", "integer", "numeric", "range step", and,
// refusing only the values sure not to be one, "list", "list or string",
// "path", "map" for a map, node or relationship, "node or relationship"),
// else
// the TypeError naming `what` (both texts are fixed by the caller).
std::string checked_argument_sql(std::string_view x, std::string_view kind, std::string_view what);

// trim and lower of the value as text; NULL stays NULL.
std::string trim_sql(std::string_view x);
std::string lower_sql(std::string_view x);

// rand(): a REAL uniformly in [0, 1). 53 random bits over 2^53, so the
// division is exact and never reaches 1.0.
std::string cypher_rand_sql();

}  // namespace zarn::sql
