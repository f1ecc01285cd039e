/*
 * Builds SQL that yields nodes and relationships as JSON objects. An object is put together from
 * joined tables named after a variable's slot, from subqueries on a row already in scope, or from
 * an id alone. The tagged builders add a kind mark to these objects, and the blob builders call
 * zarn_entity_value with a form number. entity_value_in_place_sql writes out an expression for
 * each of those forms instead of calling the function.
 */
#include "core/backends/default/sql/entity_json.h"

#include <fmt/format.h>

#include "base/engine_error.h"
#include "core/backends/default/sql/function_calls.h"

#include "core/backends/default/sql/graph_lookups.h"
#include "core/backends/default/sql/quote.h"
#include "core/backends/default/sql/tagged_values.h"
#include "types/runtime_values.h"

namespace zarn::sql {

std::string node_labels_json_by_alias_sql(std::string_view alias) {
  return fmt::format("json({})", node_labels_sql_v2(fmt::format("{}.node_id", alias)));
}

// The inner SELECT yields one row per property in key name order, and the outer one gathers them
// into an object. '{{}}' is the fmt spelling of '{}', used if the subquery gives NULL. The outer
// json() marks the text as JSON, so an enclosing json_object nests it instead of storing a quoted
// string.
std::string node_props_json_by_id_sql(std::string_view id) {
  return fmt::format(
      "json(COALESCE((SELECT {} FROM (SELECT kd.name AS k, "
      "zarn_value_to_json_text(np.value) AS v_json FROM node_property np JOIN key_dict kd ON kd.id = "
      "np.key_id WHERE np.node_id = {} ORDER BY kd.name) x), '{{}}'))",
      json_group_object_sql("x.k", "x.v_json"), id);
}

std::string edge_props_json_by_id_sql(std::string_view id) {
  return fmt::format(
      "json(COALESCE((SELECT {} FROM (SELECT kd.name AS k, "
      "zarn_value_to_json_text(ep.value) AS v_json FROM edge_property ep JOIN key_dict kd ON kd.id = "
      "ep.key_id WHERE ep.edge_id = {} ORDER BY kd.name) x), '{{}}'))",
      json_group_object_sql("x.k", "x.v_json"), id);
}

// The statement has to join a source named n<var>_props with a column n<var> that holds the object
// text: slot 3 reads n3_props.n3. An outer join without a match gives NULL there, which becomes
// {}.
std::string node_json_by_alias_sql(Slot var, std::string_view alias) {
  return fmt::format(
      "json_object('identity', {0}.node_id, 'labels', {1}, 'properties', json(COALESCE(n{2}_props.n{2}, "
      "'{{}}')), 'elementId', CAST({0}.node_id AS TEXT))",
      alias, node_labels_json_by_alias_sql(alias), var);
}

// Needs three sources in scope: for slot 2 these are e2 for the edge, e2t for its type name and
// e2_props for its properties.
std::string edge_json_by_alias_sql(Slot var) {
  return fmt::format(
      "json_object('identity', e{0}.id, 'start', e{0}.from_node, 'end', e{0}.to_node, 'type', e{0}t.type, "
      "'properties', json(COALESCE(e{0}_props.e{0}, '{{}}')), 'elementId', CAST(e{0}.id AS TEXT))",
      var);
}

// Needs only the node's own alias in scope, as the properties come from a subquery on its node_id
// rather than from a join.
std::string node_json_correlated_sql(std::string_view alias) {
  return fmt::format(
      "json_object('identity', {0}.node_id, 'labels', {1}, 'properties', {2}, 'elementId', CAST({0}.node_id "
      "AS TEXT))",
      alias, node_labels_json_by_alias_sql(alias), node_props_json_by_id_sql(fmt::format("{}.node_id", alias)));
}

std::string edge_json_correlated_sql(Slot var) {
  return fmt::format(
      "json_object('identity', e{0}.id, 'start', e{0}.from_node, 'end', e{0}.to_node, 'type', (SELECT "
      "et.type FROM edge_type et WHERE et.id = e{0}.type_id), 'properties', {1}, 'elementId', CAST(e{0}.id "
      "AS TEXT))",
      var, edge_props_json_by_id_sql(fmt::format("e{}.id", var)));
}

// Without the NULL test, json_object would build an object with a null identity for an unmatched
// node. The id text is repeated several times, so it should be a short, stable expression.
std::string node_json_by_id_sql(std::string_view id) {
  return fmt::format(
      "(CASE WHEN ({0}) IS NULL THEN NULL ELSE json_object('identity', {0}, 'labels', json({1}), 'properties', "
      "{2}, 'elementId', CAST({0} AS TEXT)) END)",
      id, node_labels_sql_v2(id), node_props_json_by_id_sql(id));
}

// An id that is NULL or has no edge selects no row, so the scalar subquery is NULL without a CASE.
// The id text is written once, inside the scope of the aliases e and et, which hide outer aliases
// of the same names.
std::string edge_json_by_id_sql(std::string_view id) {
  return fmt::format(
      "(SELECT json_object('identity', e.id, 'start', e.from_node, 'end', e.to_node, 'type', et.type, "
      "'properties', {1}, 'elementId', CAST(e.id AS TEXT)) FROM edge e JOIN edge_type et ON et.id = "
      "e.type_id WHERE e.id = {0})",
      id, edge_props_json_by_id_sql("e.id"));
}

std::string tagged_node_json_by_alias_sql(Slot var, std::string_view alias) {
  return tag_entity_json_sql(node_json_by_alias_sql(var, alias), "node");
}
std::string tagged_edge_json_by_alias_sql(Slot var) {
  return tag_entity_json_sql(edge_json_by_alias_sql(var), "relationship");
}
std::string tagged_node_json_by_id_sql(std::string_view id) {
  return tag_entity_json_sql(node_json_by_id_sql(id), "node");
}
std::string tagged_edge_json_by_id_sql(std::string_view id) {
  return tag_entity_json_sql(edge_json_by_id_sql(id), "relationship");
}

// Position 2 skips the blob's one-byte tag and leaves its JSON text; a NULL stays NULL through
// substr and CAST.
std::string tagged_entity_json_by_id_sql(bool is_relationship, std::string_view id) {
  return fmt::format("CAST(substr({}, 2) AS TEXT)", entity_json_blob_sql(is_relationship, id));
}

// The value is evaluated once, as v, and its first byte picks the arm. X'80' and X'81' carry an
// id, from which object_by_id builds the object; X'33' and X'34' already carry JSON text and only
// get their kind mark; the payload of X'35' is used unchanged. object_by_id runs while the text is
// built, and the id expression it receives refers to v, so its result must be valid inside this
// subquery.
std::string marked_json_element_sql(std::string_view value, EntityObjectSql object_by_id) {
  const std::string payload = "CAST(substr(v, 2) AS TEXT)";
  const std::string id = "zarn_cypher_graph_entity_id(v)";
  return fmt::format(
      "json((SELECT CASE\n"
      "  WHEN typeof(v) <> 'blob' THEN zarn_value_to_json_text(v)\n"
      "  WHEN substr(v, 1, 1) = X'80' THEN {0}\n"
      "  WHEN substr(v, 1, 1) = X'81' THEN {1}\n"
      "  WHEN substr(v, 1, 1) = X'33' THEN {2}\n"
      "  WHEN substr(v, 1, 1) = X'34' THEN {3}\n"
      "  WHEN substr(v, 1, 1) = X'35' THEN {4}\n"
      "  ELSE zarn_value_to_json_text(v)\n"
      "END FROM (SELECT ({5}) AS v) AS __zarn_element))",
      object_by_id(false, id), object_by_id(true, id), tag_entity_json_sql(payload, "node"),
      tag_entity_json_sql(payload, "relationship"), payload, value);
}

// Only the two id-carrying tags are rewritten; any other value passes through as v. The nested
// builder is given the text "v", which its inner SELECT resolves to the v of this subquery.
std::string entity_reference_addend_sql(std::string_view value, EntityObjectSql object_by_id) {
  return fmt::format(
      "(SELECT CASE WHEN typeof(v) = 'blob' AND substr(v, 1, 1) IN (X'80', X'81') THEN {} ELSE v END "
      "FROM (SELECT ({}) AS v) AS __zarn_addend)",
      json_value_blob_sql(marked_json_element_sql("v", object_by_id)), value);
}

// Takes the forms without a kind mark, where tagged_entity_json_by_id_sql takes the marked ones.
std::string entity_object_by_id_sql(bool is_relationship, std::string_view id) {
  return fmt::format("CAST(substr({}, 2) AS TEXT)", entity_payload_blob_sql(is_relationship, id));
}

std::string entity_json_value_sql(bool is_relationship, std::string_view id) {
  return fmt::format("json({})", tagged_entity_json_by_id_sql(is_relationship, id));
}

namespace {

// The form travels as the enumerator's number, so the numbering of EntityValueForm has to agree
// with what the SQL function expects.
std::string entity_value_call_sql(EntityValueForm form, std::string_view id) {
  return fmt::format("zarn_entity_value({}, {})", static_cast<int>(form), id);
}

// Keeps a NULL id NULL, whatever the wrapped expression makes of it.
std::string null_guarded_sql(std::string_view id, std::string_view value) {
  return fmt::format("(CASE WHEN ({}) IS NULL THEN NULL ELSE {} END)", id, value);
}

}  // namespace

std::string entity_json_blob_sql(bool is_relationship, std::string_view id) {
  return entity_value_call_sql(is_relationship ? EntityValueForm::MarkedRelationship : EntityValueForm::MarkedNode, id);
}

std::string entity_payload_blob_sql(bool is_relationship, std::string_view id) {
  return entity_value_call_sql(is_relationship ? EntityValueForm::Relationship : EntityValueForm::Node, id);
}

// The marked forms wrap the object with its kind mark as a JSON value blob, while the plain ones
// put the node or relationship tag on the unmarked object.
std::string entity_value_in_place_sql(EntityValueForm form, std::string_view id) {
  switch (form) {
    case EntityValueForm::MarkedNode: return null_guarded_sql(id, json_value_blob_sql(tagged_node_json_by_id_sql(id)));
    case EntityValueForm::MarkedRelationship:
      return null_guarded_sql(id, json_value_blob_sql(tagged_edge_json_by_id_sql(id)));
    case EntityValueForm::Node: return null_guarded_sql(id, tagged_blob_sql(types::kNodeTag, node_json_by_id_sql(id)));
    case EntityValueForm::Relationship:
      return null_guarded_sql(id, tagged_blob_sql(types::kRelationshipTag, edge_json_by_id_sql(id)));
  }
  throw internal_error("unknown entity value form");
}

}  // namespace zarn::sql
