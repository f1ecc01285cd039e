/*
 * Builds the SQL that stores node and edge properties; both public writers share one upsert
 * statement, differing only in table and id column, and each value passes through its canonical
 * form on the way in.
 */
#include "core/backends/default/staged/stage4/property_upserts.h"

#include <fmt/format.h>

namespace zarn::staged::stage4 {

namespace property_upserts_detail {

// A NULL value is skipped, so the property already stored stays. The WHERE also keeps SQLite from
// parsing ON CONFLICT as a join constraint.
void upsert_props(Steps& steps, std::string_view table, std::string_view id_column, std::string_view source) {
  push_sql(steps, fmt::format("WITH __src AS (\n{0}\n)\n"
                              "INSERT INTO {1}({2}, key_id, value)\n"
                              "SELECT\ns.{2},\ns.key_id,\n{3}\n"
                              "FROM __src s\nWHERE s.value IS NOT NULL\n"
                              "ON CONFLICT({2}, key_id) DO UPDATE SET value = excluded.value;",
                              source, table, id_column, canonical_value_sql("s.value")));
}

}  // namespace property_upserts_detail

std::string canonical_value_sql(std::string_view value_sql) {
  // The inner format wraps the argument in parentheses, so a compound expression stays one operand
  // wherever its text is repeated.
  return fmt::format(
      "(CASE WHEN typeof({0}) = 'blob' AND substr({0}, 1, 1) IN "
      "(X'03', X'30', X'32', X'33', X'34', X'35', X'80', X'81', X'82', X'83') THEN "
      "zarn_cypher_storable_property_value({0}) "
      "WHEN typeof({0}) = 'real' AND abs({0}) > 1.7976931348623157e308 THEN "
      "zarn_cypher_storable_property_value({0}) ELSE {0} END)",
      fmt::format("({})", value_sql));
}

void upsert_node_props(Steps& steps, std::string_view source) {
  property_upserts_detail::upsert_props(steps, "node_property", "node_id", source);
}

void upsert_edge_props(Steps& steps, std::string_view source) {
  property_upserts_detail::upsert_props(steps, "edge_property", "edge_id", source);
}

}  // namespace zarn::staged::stage4
