#pragma once
// The bodies of the SQL functions, one declaration per registered body,
// grouped by the file that defines them. Each reads its arguments, returns
// the result cell, and fails through fail_type(), fail_argument() or
// fail_arithmetic() (or a temporal failure) with the message users see.
// Registration wraps them in sqlite_entry.

#include <cstdint>
#include <string_view>

#include "types/sql_function_entry.h"

namespace zarn::types::sql_functions {

// equality.cpp
StoredCell cypher_eq(sqlite3_context*, FunctionArgs args);
StoredCell cypher_ne(sqlite3_context*, FunctionArgs args);

// list_membership.cpp
// x IN list: 1, 0, or NULL when unknown (a null x against a non-empty
// list); NULL when the list is no list.
StoredCell cypher_in_list(sqlite3_context* ctx, FunctionArgs args);

// ordering.cpp
enum class OrderOp : std::uint8_t { Lt, Lte, Gt, Gte };
template <OrderOp Op>
StoredCell cypher_ordered(sqlite3_context*, FunctionArgs args);

// boolean.cpp
enum class KleeneOp : std::uint8_t { And, Or, Xor };
template <KleeneOp Op>
StoredCell cypher_bool(sqlite3_context*, FunctionArgs args);
StoredCell cypher_bool_not(sqlite3_context*, FunctionArgs args);

// arithmetic.cpp
StoredCell cypher_plus(sqlite3_context*, FunctionArgs args);
StoredCell cypher_plus_chain(sqlite3_context*, FunctionArgs args);
StoredCell cypher_sub(sqlite3_context*, FunctionArgs args);
StoredCell cypher_mul(sqlite3_context*, FunctionArgs args);
StoredCell cypher_div(sqlite3_context*, FunctionArgs args);
StoredCell cypher_mod(sqlite3_context*, FunctionArgs args);
StoredCell cypher_pow(sqlite3_context*, FunctionArgs args);
StoredCell cypher_sqrt(sqlite3_context*, FunctionArgs args);
StoredCell cypher_abs(sqlite3_context*, FunctionArgs args);
StoredCell cypher_ceil(sqlite3_context*, FunctionArgs args);
StoredCell cypher_round(sqlite3_context*, FunctionArgs args);

// conversion.cpp
StoredCell cypher_to_boolean(sqlite3_context*, FunctionArgs args);
StoredCell cypher_to_integer(sqlite3_context*, FunctionArgs args);
StoredCell cypher_to_float(sqlite3_context*, FunctionArgs args);
StoredCell cypher_to_string(sqlite3_context*, FunctionArgs args);
StoredCell cypher_canonical_property_value(sqlite3_context*, FunctionArgs args);
// The canonical value after refusing what no property can hold (maps, graph
// elements, lists of lists or maps): "TypeError: InvalidPropertyType: ...";
// NaN and the infinities, alone or in a list: "non-canonical value: ...".
StoredCell cypher_storable_property_value(sqlite3_context*, FunctionArgs args);

enum class ConversionTarget : std::uint8_t { Boolean, Integer, Float, String };
// The conversion, or NULL where it would fail.
template <ConversionTarget T>
StoredCell cypher_convert_or_null(sqlite3_context*, FunctionArgs args);

// rendering.cpp
StoredCell cypher_sort_key_of(sqlite3_context*, FunctionArgs args);
StoredCell value_to_json_text(sqlite3_context*, FunctionArgs args);
StoredCell value_to_display_text(sqlite3_context*, FunctionArgs args);
// The runtime value of JSON text taken out of a runtime JSON value (an array
// or object element): the temporal value for the object standing for one,
// the JSON value (tag 3) for any other text; NULL for NULL.
StoredCell json_element_value(sqlite3_context*, FunctionArgs args);

// path_elements.cpp
// The nodes (resp. relationships) of a path value, or of any JSON array, as a
// list of entities marked with their kind; NULL for NULL and for a value that
// is no array.
enum class PathElementKind : std::uint8_t { Node, Relationship };
template <PathElementKind K>
StoredCell cypher_path_elements(sqlite3_context*, FunctionArgs args);

// held_entities.cpp
// (value, nested paths): the nodes and relationships the value holds, as a
// JSON array of distinct keys "n<id>" and "r<id>" (text); NULL when it holds
// none. Held are the value itself when it is a node or relationship payload,
// a path payload's elements, objects marked with their kind at any depth and,
// when the flag is 1, the elements of any unmarked array shaped as a path.
StoredCell held_entity_keys(sqlite3_context*, FunctionArgs args);
// (value, nested paths, now): the value with each entity it holds (as
// held_entity_keys finds them) replaced by the object whose JSON text the
// JSON object `now` has under its key, marked as the held one was; one without an entry keeps
// what the value holds. The value itself when nothing is replaced.
StoredCell held_entities_now(sqlite3_context*, FunctionArgs args);

// entity_functions.cpp
StoredCell cypher_labels_node_id(sqlite3_context*, FunctionArgs args);
StoredCell cypher_type_edge_id(sqlite3_context*, FunctionArgs args);
StoredCell cypher_graph_entity_kind(sqlite3_context*, FunctionArgs args);
StoredCell cypher_graph_entity_id(sqlite3_context*, FunctionArgs args);

// type_errors.cpp
// Always fails, with "TypeError: InvalidArgumentType: " and its text
// argument: the failing arm of a type check written in SQL.
StoredCell cypher_type_error(sqlite3_context*, FunctionArgs args);
// The argument of sum() or avg() (whose name is the second argument) when it
// is a number or NULL; the runtime NaN value reads as NULL; anything else
// fails: "TypeError: InvalidArgumentType: sum() expects numeric values".
StoredCell cypher_numeric_aggregand(sqlite3_context*, FunctionArgs args);
// (value, kind, what): passes when the value is NULL or of the kind
// "string", "integer", "numeric" (the NaN value included) or "range step"
// (an integer other than 0); else fails with a TypeError naming `what`
// ("TypeError: split() delimiter must be a string"), or for a zero step
// with "ArgumentError: NumberOutOfRange: range() step must not be zero".
// Registered to give the value itself when it passes.
void cypher_check_argument(sqlite3_context*, FunctionArgs args);

// list_functions.cpp
StoredCell cypher_size(sqlite3_context*, FunctionArgs args);
StoredCell cypher_list_slice(sqlite3_context*, FunctionArgs args);
StoredCell cypher_reverse(sqlite3_context*, FunctionArgs args);
enum class ListPredicate : std::uint8_t { All, Any, Single };
template <ListPredicate P>
StoredCell cypher_list_predicate(sqlite3_context*, FunctionArgs args);

// string_functions.cpp
StoredCell cypher_substring(sqlite3_context*, FunctionArgs args);

// text_functions.cpp
StoredCell cypher_to_upper(sqlite3_context*, FunctionArgs args);
StoredCell cypher_to_lower(sqlite3_context*, FunctionArgs args);
StoredCell cypher_trim(sqlite3_context*, FunctionArgs args);
StoredCell cypher_ltrim(sqlite3_context*, FunctionArgs args);
StoredCell cypher_rtrim(sqlite3_context*, FunctionArgs args);
StoredCell cypher_replace(sqlite3_context*, FunctionArgs args);
StoredCell cypher_left(sqlite3_context*, FunctionArgs args);
StoredCell cypher_right(sqlite3_context*, FunctionArgs args);
StoredCell cypher_length(sqlite3_context*, FunctionArgs args);

// math_functions.cpp
enum class MathFunction : std::uint8_t {
  Floor, Exp, Log, Log10, E, Pi, Sin, Cos, Tan, Cot, Asin, Acos, Atan, Atan2, Haversin, Degrees, Radians,
};
std::string_view math_function_name(MathFunction function) noexcept;
template <MathFunction F>
StoredCell cypher_math(sqlite3_context*, FunctionArgs args);

// random_uuid.cpp
StoredCell cypher_random_uuid(sqlite3_context*, FunctionArgs args);

// vector_functions.cpp
StoredCell cypher_vector_similarity_cosine(sqlite3_context* ctx, FunctionArgs args);

// temporal_functions.cpp
enum class TemporalArith : std::uint8_t { Add, Sub, Mul, Div };
template <TemporalArith Op>
StoredCell cypher_temporal_arith(sqlite3_context*, FunctionArgs args);
StoredCell cypher_temporal_component(sqlite3_context*, FunctionArgs args);
StoredCell cypher_realtime_millis(sqlite3_context*, FunctionArgs args);
StoredCell cypher_temporal_current(sqlite3_context*, FunctionArgs args);
StoredCell cypher_temporal_from_string(sqlite3_context*, FunctionArgs args);
StoredCell cypher_temporal_from_map(sqlite3_context*, FunctionArgs args);
StoredCell cypher_temporal_truncate(sqlite3_context*, FunctionArgs args);
StoredCell cypher_duration_between(sqlite3_context*, FunctionArgs args);
StoredCell cypher_datetime_fromepoch(sqlite3_context*, FunctionArgs args);
StoredCell cypher_datetime_fromepochmillis(sqlite3_context*, FunctionArgs args);

// Shared with cypher_plus and cypher_div, which route temporal blobs here.
StoredCell temporal_arith_cells(TemporalArith op, const StoredCellRef& a, const StoredCellRef& b);

}  // namespace zarn::types::sql_functions
