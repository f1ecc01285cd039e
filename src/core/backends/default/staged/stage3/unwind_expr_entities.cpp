/*
 * Writes the SQL that builds nodes, relationships, their properties and whole paths as JSON from
 * an id expression. The object builders share one properties subquery, and the public functions
 * add the NULL check and the kind mark around them. The id is pasted in as text, often several
 * times and inside subqueries, so it must not depend on an outer alias that these queries reuse,
 * such as p_kv or e_u.
 */
#include "core/backends/default/staged/stage3/unwind_expr_entities.h"

#include <fmt/format.h>

#include "core/backends/default/sql/function_calls.h"
#include "core/backends/default/sql/graph_lookups.h"
#include "core/backends/default/sql/quote.h"
#include "core/backends/default/sql/tagged_values.h"
#include "core/backends/default/staged/path_tables.h"
#include "core/backends/default/staged/stage3/filter_helpers.h"

namespace zarn::staged {

namespace unwind_entities_detail {

// The JSON object of the entity's properties, keys in name order.
std::string unwind_props_object_sql(bool is_edge, std::string_view id) {
  // The COALESCE turns a missing result into an empty object. In the format string {{}} stands for
  // a literal {}.
  return fmt::format(
      "json(COALESCE((SELECT {} FROM (SELECT kn.name AS k, "
      "zarn_value_to_json_text(p_kv.value) AS v_json FROM {} p_kv JOIN {} kn ON kn.id = p_kv.key_id "
      "WHERE p_kv.{} = ({}) ORDER BY kn.name) x), '{{}}'))",
      sql::json_group_object_sql("x.k", "x.v_json"), is_edge ? "edge_property" : "node_property", key_names_table_sql(), is_edge ? "edge_id" : "node_id", id);
}

// No outer SELECT reads the node table, so an id without a node still yields an object, with empty
// labels.
std::string unwind_node_object_sql(std::string_view id) {
  return fmt::format(
      "json_object('identity', ({0}), 'labels', json(COALESCE((SELECT lg_u.labels_json FROM node n_u JOIN label_group "
      "lg_u ON lg_u.id = n_u.label_group_id WHERE n_u.id = ({0})), json_array())), 'properties', {1}, 'elementId', "
      "CAST(({0}) AS TEXT))",
      id, unwind_props_object_sql(false, id));
}

// Selecting from the edge row makes the result NULL when the id has no edge, and lets the
// properties refer to e_u.id.
std::string unwind_edge_object_sql(std::string_view id) {
  return fmt::format(
      "(SELECT json_object('identity', e_u.id, 'start', e_u.from_node, 'end', e_u.to_node, 'type', tn_u.name, "
      "'properties', {1}, 'elementId', CAST(e_u.id AS TEXT)) FROM edge e_u JOIN {2} tn_u ON tn_u.id = e_u.type_id "
      "WHERE e_u.id = ({0}))",
      id, unwind_props_object_sql(true, "e_u.id"), sql::requote_ident(std::string(kRelTypeNamesTable)));
}

}  // namespace unwind_entities_detail

std::string unwind_entity_json_sql(bool is_edge, std::string_view id) {
  using namespace unwind_entities_detail;
  const std::string object = is_edge ? unwind_edge_object_sql(id) : unwind_node_object_sql(id);
  // Without this check a NULL node id would become an object whose identity is null.
  return fmt::format("(CASE WHEN ({}) IS NULL THEN NULL ELSE {} END)", id,
                     sql::tag_entity_json_sql(object, is_edge ? "relationship" : "node"));
}

std::string unwind_entity_properties_sql(bool is_edge, std::string_view id) {
  return fmt::format("(CASE WHEN ({}) IS NULL THEN NULL ELSE {} END)", id,
                     sql::json_value_blob_sql(unwind_entities_detail::unwind_props_object_sql(is_edge, id)));
}

std::string unwind_path_elements_sql(std::uint64_t index, std::string_view row_key, bool nodes) {
  // The callback expects to be told whether it writes a relationship, hence the negated flag.
  return path_elements_json_sql(index, row_key, nodes, [nodes](std::string_view id) {
    return unwind_entity_json_sql(!nodes, id);
  });
}

std::string unwind_path_value_sql(std::uint64_t index, std::string_view row_key) {
  using namespace unwind_entities_detail;
  // Passes the bare object builders, so no kind mark is added to the elements here.
  return path_value_from_table_sql(index, row_key, unwind_node_object_sql, unwind_edge_object_sql);
}

}  // namespace zarn::staged
