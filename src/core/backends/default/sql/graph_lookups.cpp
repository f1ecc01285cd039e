/*
 * Writes the SQL that reads one entity's stored data from an id expression: its keys, labels,
 * type, properties or the ends of a relationship. Each result is a scalar expression, so it can
 * stand wherever a value can. The id text is often inserted more than once, so it must give the
 * same value each time it is evaluated. Key and label lists are built as JSON text, then wrapped
 * as JSON-backed values where the caller needs a stored value.
 */
#include "core/backends/default/sql/graph_lookups.h"

#include <fmt/format.h>

#include "core/backends/default/sql/quote.h"
#include "core/backends/default/sql/stored_value_tests.h"
#include "core/backends/default/sql/tagged_values.h"
#include "types/runtime_values.h"

namespace zarn::sql {

namespace {

// The sorted key names of one entity's property rows.
std::string entity_keys_sql(std::string_view x, std::string_view property_table, std::string_view alias,
                            std::string_view id_column, std::string_view key_table) {
  // The CASE keeps a NULL id NULL; without it the inner query would find no rows and give an empty
  // list. The names are sorted in the inner query so that the aggregate takes them in that order:
  // properties name and age give ["age","name"].
  return json_value_blob_sql(fmt::format(
      "(CASE\n"
      "  WHEN ({0}) IS NULL THEN NULL\n"
      "  ELSE (\n"
      "    SELECT COALESCE(json_group_array(k), json_array())\n"
      "    FROM (\n"
      "      SELECT kd.name AS k\n"
      "      FROM {1} {2}\n"
      "      JOIN {4} kd ON kd.id = {2}.key_id\n"
      "      WHERE {2}.{3} = ({0})\n"
      "      ORDER BY kd.name\n"
      "    )\n"
      "  )\n"
      "END)",
      x, property_table, alias, id_column, key_table));
}

std::string property_value_sql(std::string_view x, std::string_view key_id, std::string_view property_table,
                               std::string_view alias, std::string_view id_column) {
  return fmt::format("(SELECT {0} FROM {1} {2} WHERE {2}.{3} = ({4}) AND {2}.key_id = ({5}) LIMIT 1)",
                     value_col(alias), property_table, alias, id_column, x, key_id);
}

}  // namespace

std::string edge_type_name_sql(std::string_view x) {
  return fmt::format(
      "(CASE\n"
      "  WHEN ({0}) IS NULL THEN NULL\n"
      "  ELSE (\n"
      "    SELECT et.type\n"
      "    FROM edge e\n"
      "    JOIN edge_type et ON et.id = e.type_id\n"
      "    WHERE e.id = ({0})\n"
      "    LIMIT 1\n"
      "  )\n"
      "END)",
      x);
}

// The function call becomes the id expression, so it appears in both the NULL test and the lookup
// of edge_type_name_sql.
std::string cypher_type_edge_id_sql(std::string_view x) {
  return edge_type_name_sql(fmt::format("zarn_cypher_type_edge_id({})", x));
}

std::string node_keys_sql(std::string_view x, std::string_view key_table) {
  return entity_keys_sql(x, "node_property", "np", "node_id", key_table);
}

std::string edge_keys_sql(std::string_view x, std::string_view key_table) {
  return entity_keys_sql(x, "edge_property", "ep", "edge_id", key_table);
}

std::string node_labels_sql(std::string_view x) {
  // Two empty cases differ: a NULL id gives NULL, while an id that matches no node gives an empty
  // list through COALESCE.
  return json_value_blob_sql(fmt::format(
      "(CASE\n"
      "  WHEN ({0}) IS NULL THEN NULL\n"
      "  ELSE COALESCE((\n"
      "    SELECT lg.labels_json\n"
      "    FROM node n\n"
      "    JOIN label_group lg ON lg.id = n.label_group_id\n"
      "    WHERE n.id = ({0})\n"
      "  ), json_array())\n"
      "END)",
      x));
}

// The same lookup left as plain JSON text, for use inside other JSON; labels_value_sql adds the
// wrapping.
std::string node_labels_sql_v2(std::string_view id) {
  return fmt::format(
      "(CASE\n"
      "            WHEN ({0}) IS NULL THEN NULL\n"
      "            ELSE COALESCE((\n"
      "              SELECT lg.labels_json\n"
      "              FROM node n\n"
      "              JOIN label_group lg ON lg.id = n.label_group_id\n"
      "              WHERE n.id = ({0})\n"
      "            ), json_array())\n"
      "           END)",
      id);
}

std::string labels_value_sql(std::string_view id) { return json_value_blob_sql(node_labels_sql_v2(id)); }

// The label is matched by name through label_type, so no label id is needed beforehand, and a name
// that was never stored simply gives false.
std::string node_has_label_by_name_sql(std::string_view id, std::string_view label) {
  return fmt::format(
      "EXISTS (SELECT 1 FROM node n_lbl JOIN label_group_member lgm ON lgm.group_id = "
      "n_lbl.label_group_id JOIN label_type lt ON lt.id = lgm.type_id WHERE n_lbl.id = ({}) AND "
      "lt.type = {} LIMIT 1)",
      id, sql_quote_string(label));
}

std::string node_property_value_sql(std::string_view x, std::string_view key_id) {
  return property_value_sql(x, key_id, "node_property", "np", "node_id");
}

std::string edge_property_value_sql(std::string_view x, std::string_view key_id) {
  return property_value_sql(x, key_id, "edge_property", "ep", "edge_id");
}

// `end_column` is pasted in as a column name of edge, not as a value, so it must come from fixed
// text. An unknown id gives NULL.
std::string edge_end_id_sql(std::string_view end_column, std::string_view x) {
  return fmt::format("(SELECT e.{} FROM edge e WHERE e.id = ({}))", end_column, x);
}

// Finds the end node and its property in one subquery. `edge_id_term` is inserted without
// parentheses, unlike the ids elsewhere here, so it must be a single term: a looser expression
// such as one with OR would change the WHERE.
std::string edge_end_property_sql(std::string_view end_column, std::string_view key_id, std::string_view edge_id_term) {
  return fmt::format(
      "(SELECT np.value FROM edge e LEFT JOIN node_property np ON np.node_id = e.{} AND np.key_id = {} WHERE e.id = "
      "{} LIMIT 1)",
      end_column, key_id, edge_id_term);
}

std::string tag_entity_json_sql(std::string_view obj, std::string_view kind) {
  // The quotes inside the path make the whole marker key one member name, even with a character
  // such as $ in it. json_set adds the member or replaces an existing one, and a NULL object stays
  // NULL.
  const std::string path = fmt::format("$.\"{}\"", types::kTypeMarkerKey);
  return fmt::format("json_set(({}), {}, {})", obj, sql_quote_string(path), sql_quote_string(kind));
}

}  // namespace zarn::sql
