#pragma once
// Cypher values that SQLite has no type for travel through generated SQL as
// tagged blobs: a tag byte followed by a payload. Lists and maps computed in
// SQL are tag 0x03 and their JSON text; node, relationship and path
// references are tags 0x80, 0x81, 0x82 and the decimal id; NaN is the blob
// X'83'. The tag is concatenated with the payload, so a NULL payload gives
// NULL, never a bare tag. The result decoder and the SQL functions read these
// forms back.

#include <cstdint>
#include <string>
#include <string_view>

#include "types/runtime_values.h"

namespace zarn::sql {

// A tag byte as a blob literal of two upper-case hex digits: X'03', X'83'.
// Without an argument, the NaN value.
std::string tag_byte_literal(std::uint8_t tag = types::kNanTag);

// "typeof(<x>) = 'blob' AND substr(<x>, 1, 1) = X'<HH>'": x is a blob of
// that tag.
std::string blob_tag_test_sql(std::string_view x, std::uint8_t tag);

// "CAST((X'<HH>' || CAST((<x>) AS BLOB)) AS BLOB)".
std::string tagged_blob_sql(std::uint8_t tag, std::string_view x);

// x yields JSON text; the result is the list or map it holds (tag 0x03).
std::string json_value_blob_sql(std::string_view json_text_sql);

// x yields the JSON text of an array or object taken out of another JSON
// value; the result is the value it stands for: a temporal value for the
// object of one (types/temporal/temporal_json.h), else the JSON value (tag
// 0x03). "zarn_json_element_value(<x>)".
std::string json_element_value_sql(std::string_view json_text_sql);

// The element of the json_each row `row_alias` as a Cypher value: JSON null
// as NULL, true and false as X'01' and X'00', arrays and objects by
// json_element_value_sql, numbers and texts as SQL values.
std::string json_each_value_sql(std::string_view row_alias);

// id_sql yields an id; the result is the reference (tag 0x80, 0x81, 0x82) over
// "CAST((<id>) AS TEXT)".
std::string runtime_node_ref_sql(std::string_view id_sql);
std::string runtime_edge_ref_sql(std::string_view id_sql);
std::string runtime_path_ref_sql(std::string_view id_sql);

}  // namespace zarn::sql
