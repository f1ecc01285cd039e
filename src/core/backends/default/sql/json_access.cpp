#include "core/backends/default/sql/json_access.h"

#include <fmt/format.h>

#include "core/backends/default/sql/cypher_ops.h"
#include "core/backends/default/sql/function_calls.h"
#include "core/backends/default/sql/graph_lookups.h"
#include "core/backends/default/sql/quote.h"
#include "core/backends/default/sql/tagged_values.h"
#include "core/backends/default/sql/dictionary_ids.h"

namespace zarn::sql {

namespace json_access_detail {

// The JSON path of the member that marks an entity object with its kind.
constexpr std::string_view kKindMarkerPath = R"('$."__zarn$type"')";

// The argument as JSON text, whatever its runtime form.
std::string json_text_of(std::string_view x) { return value_to_json_text_paren_sql(x); }

// Its JSON type, NULL when it is not JSON.
std::string json_type_of(std::string_view json) {
  return fmt::format("(CASE WHEN json_valid({0}) = 1 THEN json_type({0}) ELSE NULL END)", json);
}

// The member k of JSON text (ja), elements decoded to runtime values.
std::string member_lookup_sql(std::string_view ja, std::string_view ka) {
  return fmt::format(
      "(SELECT CASE\n"
      "             WHEN je.type = 'null' THEN NULL\n"
      "             WHEN je.type = 'true' THEN X'01'\n"
      "             WHEN je.type = 'false' THEN X'00'\n"
      "             WHEN je.type IN ('array', 'object') THEN {2}\n"
      "             ELSE je.value\n"
      "           END\n"
      "           FROM json_each({0}) AS je\n"
      "           WHERE je.key = CAST({1} AS TEXT)\n"
      "           LIMIT 1)",
      ja, ka, json_element_value_sql("je.value"));
}

// The failure of a type check: the text becomes the TypeError's message.
std::string type_error_sql(std::string_view what) {
  return fmt::format("zarn_cypher_type_error({})", sql_quote_string(what));
}

// body(v, k) evaluated with v the value of x and k that of key, each computed
// once: "(SELECT <body> FROM (SELECT (<x>) AS v, (<key>) AS k) AS __zarn_once)".
// A read repeats its operand many times; with the operand written once, a
// chain of reads (a.b[0].c) grows the SQL linearly instead of exponentially.
template <class Body>
std::string once_sql(std::string_view x, std::string_view key, Body&& body) {
  return fmt::format("(SELECT {} FROM (SELECT ({}) AS v, ({}) AS k) AS __zarn_once)",
                     body(std::string_view("__zarn_once.v"), std::string_view("__zarn_once.k")), x, key);
}

std::string kind_marker_sql(std::string_view json) {
  return fmt::format("(CASE WHEN json_valid({0}) = 1 THEN json_extract({0}, {1}) ELSE NULL END)", json,
                     kKindMarkerPath);
}

// The element at index of the list JSON text (each written once by the caller).
std::string list_element_sql(std::string_view list_json, std::string_view index) {
  const std::string l = fmt::format("({})", list_json);
  const std::string n = fmt::format("json_array_length({})", l);
  const std::string i = fmt::format("CAST(({}) AS INTEGER)", index);
  const std::string p = fmt::format("(CASE WHEN ({0}) < 0 THEN ({1}) + ({0}) ELSE ({0}) END)", i, n);
  const std::string path = fmt::format("'$[' || ({}) || ']'", p);
  const std::string jt = fmt::format("json_type({}, {})", l, path);
  const std::string je = fmt::format("json_extract({}, {})", l, path);
  return fmt::format(
      "(CASE\n"
      "            WHEN {0} IS NULL THEN NULL\n"
      "            WHEN json_valid({0}) = 0 THEN NULL\n"
      "            WHEN json_type({0}) <> 'array' THEN NULL\n"
      "            WHEN {1} IS NULL THEN NULL\n"
      "            WHEN ({2}) < 0 THEN NULL\n"
      "            WHEN ({2}) >= {1} THEN NULL\n"
      "            WHEN {3} = 'null' THEN NULL\n"
      "            WHEN {3} = 'true' THEN X'01'\n"
      "            WHEN {3} = 'false' THEN X'00'\n"
      "            WHEN {3} IN ('array', 'object') THEN {4}\n"
      "            ELSE {5}\n"
      "           END)",
      l, n, p, jt, json_element_value_sql(je), je);
}

// x[key] with x and key each written once (once_sql).
std::string property_read_sql(std::string_view x, std::string_view key, std::string_view key_id_sql) {
  const std::string xp = fmt::format("({})", x);
  const std::string kp = fmt::format("({})", key);
  const std::string j = json_text_of(x);
  const std::string temporal_test = fmt::format("({})", temporal_operand_test_sql(xp));
  // A path reference goes to the entity lookup too, which refuses it as it
  // refuses any value that is no node or relationship.
  const std::string entity_test =
      fmt::format("(typeof({0}) = 'blob' AND substr({0}, 1, 1) IN (X'33', X'34', X'80', X'81', X'82'))", xp);
  const std::string entity_json_test =
      fmt::format("COALESCE(({} IN ('node', 'relationship')), 0)", kind_marker_sql(j));
  const std::string ek = fmt::format("zarn_cypher_graph_entity_kind(({}))", xp);
  const std::string ei = fmt::format("zarn_cypher_graph_entity_id(({}))", xp);
  const std::string kid = fmt::format("({})", key_id_sql);
  const std::string property_lookup = fmt::format(
      "(CASE\n"
      "  WHEN {0} IS NULL THEN NULL\n"
      "  WHEN {0} = 1 THEN (\n"
      "    SELECT np.value\n"
      "    FROM node_property np\n"
      "    WHERE np.node_id = {1} AND np.key_id = ({2})\n"
      "    LIMIT 1\n"
      "  )\n"
      "  WHEN {0} = 2 THEN (\n"
      "    SELECT ep.value\n"
      "    FROM edge_property ep\n"
      "    WHERE ep.edge_id = {1} AND ep.key_id = ({2})\n"
      "    LIMIT 1\n"
      "  )\n"
      "  ELSE NULL\n"
      "END)",
      ek, ei, kid);
  // Entities and paths are tested by tag before any JSON text is made:
  // references have none.
  return fmt::format(
      "(CASE\n"
      "  WHEN {0} IS NULL THEN NULL\n"
      "  WHEN {1} THEN zarn_cypher_temporal_component({0}, {2})\n"
      "  WHEN {4} THEN {7}\n"
      "  WHEN {3} = 'object' AND NOT ({5}) THEN {6}\n"
      "  ELSE {7}\n"
      "END)",
      xp, temporal_test, kp, json_type_of(j), entity_test, entity_json_test, member_lookup_sql(j, kp),
      property_lookup);
}

// x[k] with x and k each written once (once_sql).
std::string subscript_sql(std::string_view x, std::string_view k, std::string_view key_table) {
  const std::string xp = fmt::format("({})", x);
  const std::string kp = fmt::format("({})", k);
  // A path reference has no JSON text; it is indexed as the array of the
  // path's entities is.
  const std::string t =
      fmt::format("(CASE WHEN typeof({0}) = 'blob' AND substr({0}, 1, 1) = X'82' THEN 'array' ELSE {1} END)", xp,
                  json_type_of(json_text_of(x)));
  // Values whose members are read by key without being JSON objects: stored
  // temporal values, nodes and relationships.
  const std::string keyed_blob = fmt::format(
      "(typeof({0}) = 'blob' AND substr({0}, 1, 1) IN "
      "(X'10', X'11', X'12', X'13', X'14', X'15', X'33', X'34', X'80', X'81'))",
      xp);
  // The keyed blobs go first: a reference has no JSON text.
  return fmt::format(
      "(CASE\n"
      "  WHEN {0} IS NULL THEN NULL\n"
      "  WHEN {1} IS NULL THEN NULL\n"
      "  WHEN {3} OR {2} = 'object' THEN (CASE WHEN typeof({1}) = 'text' THEN {6} ELSE {7} END)\n"
      "  WHEN {2} = 'array' THEN (CASE WHEN typeof({1}) = 'integer' THEN {4} ELSE {5} END)\n"
      "  ELSE {8}\n"
      "END)",
      xp, kp, t, keyed_blob, once_sql(json_text_of(checked_argument_sql(x, "list", "an indexed value")), kp, list_element_sql),
      type_error_sql("a list index must be an integer"),
      property_read_sql(x, k, key_id_by_name_sql(kp, key_table)), type_error_sql("a map or property key must be a string"),
      type_error_sql("only lists, maps, nodes, relationships and temporal values can be indexed"));
}

}  // namespace json_access_detail

using namespace json_access_detail;

std::string list_index_sql(std::string_view list_json, std::string_view index) {
  return once_sql(list_json, index, list_element_sql);
}

std::string json_subscript_sql(std::string_view x, std::string_view key, std::string_view key_table) {
  return once_sql(x, key, [&](std::string_view v, std::string_view k) { return subscript_sql(v, k, key_table); });
}

std::string string_key_access_sql(std::string_view key_sql, std::string_view access_sql) {
  return fmt::format("(CASE WHEN ({0}) IS NULL THEN NULL WHEN typeof({0}) = 'text' THEN {1} ELSE {2} END)", key_sql,
                     access_sql, type_error_sql("a map or property key must be a string"));
}

std::string dynamic_property_access_sql(std::string_view x, std::string_view key, std::string_view key_table) {
  return once_sql(x, key, [&](std::string_view v, std::string_view k) {
    return property_read_sql(v, k, key_id_by_name_sql(fmt::format("({})", k), key_table));
  });
}

std::string property_access_by_key_id_sql(std::string_view x, std::string_view key, std::string_view key_id_sql) {
  return once_sql(x, key, [&](std::string_view v, std::string_view k) { return property_read_sql(v, k, key_id_sql); });
}

std::string keys_sql(std::string_view x, std::string_view key_table) {
  const std::string xp = fmt::format("({})", x);
  const std::string j = json_text_of(x);
  const std::string g = fmt::format("zarn_cypher_graph_entity_id(({}))", x);
  // The kind from the tag before the JSON marker: a reference has no JSON text.
  const std::string kind = fmt::format(
      "(CASE WHEN typeof({0}) = 'blob' AND substr({0}, 1, 1) IN (X'33', X'80') THEN 'node' "
      "WHEN typeof({0}) = 'blob' AND substr({0}, 1, 1) IN (X'34', X'81') THEN 'relationship' ELSE {1} END)",
      xp, kind_marker_sql(j));
  const std::string object_keys = fmt::format(
      "(SELECT COALESCE(json_group_array(k), json_array())\n"
      "           FROM (\n"
      "             SELECT je.key AS k\n"
      "             FROM json_each({}) AS je\n"
      "             ORDER BY je.key\n"
      "           ))",
      j);
  return fmt::format(
      "(CASE\n"
      "  WHEN {0} IS NULL THEN NULL\n"
      "  WHEN {1} = 'node' THEN {2}\n"
      "  WHEN {1} = 'relationship' THEN {3}\n"
      "  WHEN {4} IS NULL THEN NULL\n"
      "  WHEN {6} THEN NULL\n"
      "  WHEN json_valid({4}) = 0 THEN NULL\n"
      "  WHEN json_type({4}) = 'object' THEN {5}\n"
      "  ELSE NULL\n"
      "END)",
      xp, kind, node_keys_sql(g, key_table), edge_keys_sql(g, key_table), j, json_value_blob_sql(object_keys),
      temporal_operand_test_sql(xp));
}

std::string entity_id_of_kind_sql(std::string_view x, bool relationship) {
  return fmt::format("(CASE WHEN zarn_cypher_graph_entity_kind({0}) = {1} THEN zarn_cypher_graph_entity_id({0}) END)",
                     x, relationship ? 2 : 1);
}

// Only the forms an entity takes reach the strict function: the reference
// and entity-object tags, and JSON carrying the entity marker.
std::string held_entity_id_of_kind_sql(std::string_view x, bool relationship) {
  const std::string v = fmt::format("({})", x);
  const std::string text = fmt::format("CAST(substr({}, 2) AS TEXT)", v);
  return fmt::format(
      "(CASE WHEN typeof({0}) <> 'blob' THEN NULL\n"
      "WHEN substr({0}, 1, 1) IN (X'80', X'81', X'33', X'34') THEN {1}\n"
      "WHEN substr({0}, 1, 1) IN (X'03', X'32') AND json_valid({2}) THEN\n"
      "(CASE WHEN json_extract({2}, '$.\"__zarn$type\"') IN ('node', 'relationship') THEN {1} END)\nEND)",
      v, entity_id_of_kind_sql(v, relationship), text);
}

// Null gives null; anything but a relationship (a node, a map, a scalar)
// raises.
std::string held_relationship_id_sql(std::string_view x, std::string_view what) {
  return fmt::format("(CASE WHEN ({0}) IS NULL THEN NULL WHEN {1} IS NOT NULL THEN {1} ELSE {2} END)", x,
                     held_entity_id_of_kind_sql(x, true),
                     json_access_detail::type_error_sql(std::string(what) + " must be a relationship"));
}

std::string entity_id_sql(std::string_view x) {
  const std::string xp = fmt::format("({})", x);
  const std::string j = json_text_of(x);
  const std::string a = fmt::format("json_extract({}, '$')", j);
  return fmt::format(
      "(CASE\n"
      "            WHEN {0} IS NULL THEN NULL\n"
      "            WHEN typeof({0}) IN ('integer','real')\n"
      "                THEN CAST({0} AS INTEGER)\n"
      "            WHEN typeof({0}) = 'blob' AND substr({0}, 1, 1) IN (X'80', X'81')\n"
      "                THEN zarn_cypher_graph_entity_id({0})\n"
      "            WHEN json_valid({1}) = 1 AND json_type({1}, '$.identity') IS NOT NULL\n"
      "                THEN CAST(json_extract({1}, '$.identity') AS INTEGER)\n"
      "            WHEN json_valid({1}) = 1 AND json_type({1}) IN ('integer','real')\n"
      "                THEN CAST(json_extract({1}, '$') AS INTEGER)\n"
      "            WHEN json_valid({1}) = 1\n"
      "                 AND json_type({1}) = 'text'\n"
      "                 AND json_valid({2}) = 1\n"
      "                 AND json_type({2}, '$.identity') IS NOT NULL\n"
      "                THEN CAST(json_extract({2}, '$.identity') AS INTEGER)\n"
      "            WHEN json_valid({1}) = 1\n"
      "                 AND json_type({1}) = 'text'\n"
      "                 AND json_valid({2}) = 1\n"
      "                 AND json_type({2}) IN ('integer','real')\n"
      "                THEN CAST(json_extract({2}, '$') AS INTEGER)\n"
      "            ELSE NULL\n"
      "           END)",
      xp, j, a);
}

}  // namespace zarn::sql
