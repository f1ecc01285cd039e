/*
 * Builds SQL text for values that travel as tagged blobs; nothing is run here. The builders for
 * JSON and for node, edge and path references all go through tagged_blob_sql, so they share one
 * layout.
 */
#include "core/backends/default/sql/tagged_values.h"

#include <fmt/format.h>

namespace zarn::sql {

namespace {

std::string runtime_ref_sql(std::uint8_t tag, std::string_view id_sql) {
  return tagged_blob_sql(tag, fmt::format("CAST(({}) AS TEXT)", id_sql));
}

}  // namespace

std::string tag_byte_literal(std::uint8_t tag) { return fmt::format("X'{:02X}'", tag); }

std::string blob_tag_test_sql(std::string_view x, std::uint8_t tag) {
  return fmt::format("typeof({0}) = 'blob' AND substr({0}, 1, 1) = {1}", x, tag_byte_literal(tag));
}

std::string tagged_blob_sql(std::uint8_t tag, std::string_view x) {
  // In SQLite || gives text even for blob operands, so the outer cast is what lets
  // blob_tag_test_sql find typeof 'blob'.
  return fmt::format("CAST(({} || CAST(({}) AS BLOB)) AS BLOB)", tag_byte_literal(tag), x);
}

std::string json_value_blob_sql(std::string_view json_text_sql) {
  return tagged_blob_sql(types::kJsonValueTag, json_text_sql);
}

std::string json_element_value_sql(std::string_view json_text_sql) {
  return fmt::format("zarn_json_element_value({})", json_text_sql);
}

std::string json_each_value_sql(std::string_view row_alias) {
  // The row's type decides, since json_each gives true and false as 1 and 0 and arrays as text,
  // which value alone can't tell from numbers and strings.
  return fmt::format(
      "(CASE {0}.type WHEN 'null' THEN NULL WHEN 'true' THEN X'01' WHEN 'false' THEN X'00' "
      "WHEN 'array' THEN {1} WHEN 'object' THEN {1} ELSE {0}.value END)",
      row_alias, json_element_value_sql(std::string(row_alias) + ".value"));
}

std::string runtime_node_ref_sql(std::string_view id_sql) {
  return runtime_ref_sql(types::kNodeRefTag, id_sql);
}

std::string runtime_edge_ref_sql(std::string_view id_sql) {
  return runtime_ref_sql(types::kRelationshipRefTag, id_sql);
}

std::string runtime_path_ref_sql(std::string_view id_sql) {
  return runtime_ref_sql(types::kPathRefTag, id_sql);
}

}  // namespace zarn::sql
