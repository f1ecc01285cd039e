// Graph values of the read pattern's variables: ids, endpoints, types,
// properties, labels, keys and path values.

#include <fmt/format.h>

#include "core/backends/default/sql/bool_blob.h"
#include "core/backends/default/sql/dictionary_ids.h"
#include "core/backends/default/sql/expect.h"
#include "core/backends/default/sql/function_calls.h"
#include "core/backends/default/sql/graph_lookups.h"
#include "core/backends/default/sql/quote.h"
#include "core/backends/default/sql/read_scalar_writer.h"
#include "core/backends/default/sql/tagged_values.h"
#include "types/overload.h"

namespace zarn::sql {

// An inner query reads one row per property, and the outer query folds those rows into a single
// JSON text. The inner join to key_table supplies the key names, so a property whose key id has no
// row there is left out. owner_id is pasted into the inner WHERE clause and may name a column of
// the enclosing statement, such as e0.id, but not through the aliases np, ep or kd, which would
// bind to the tables in here.
std::string entity_properties_sql(bool is_edge, std::string_view owner_id, bool as_key_value_strings,
                                  std::string_view key_table) {
  // The four fragments chosen by is_edge must agree on the alias, ep or np, because they meet in
  // one FROM and WHERE.
  const std::string_view table = is_edge ? "edge_property ep" : "node_property np";
  const std::string_view value = is_edge ? "ep.value" : "np.value";
  const std::string_view key_join = is_edge ? "kd.id = ep.key_id" : "kd.id = np.key_id";
  const std::string_view owner = is_edge ? "ep.edge_id" : "np.node_id";
  const std::string outer = as_key_value_strings ? "SELECT COALESCE(json_group_array(kv), json_array())"
                                                 : "SELECT " + json_group_object_sql("k", "v_json");
  // The column names are a contract with outer: kv feeds the array form, k and v_json the object
  // form.
  const std::string columns = as_key_value_strings
                                  ? fmt::format("            kd.name || '->' ||\n            zarn_value_to_display_text({}) AS kv", value)
                                  : fmt::format("            kd.name AS k,\n            zarn_value_to_json_text({}) AS v_json", value);
  // The sort sits in the subquery because the aggregate takes rows in the order they arrive; an
  // ORDER BY outside would only sort the single result row.
  return json_value_blob_sql(fmt::format(
      "(\n"
      "    {}\n"
      "    FROM (\n"
      "        SELECT\n"
      "{}\n"
      "        FROM {}\n"
      "        JOIN {} kd ON {}\n"
      "        WHERE {} = {}\n"
      "        ORDER BY kd.name\n"
      "    )\n"
      ") ",
      outer, columns, table, key_table, key_join, owner, owner_id));
}

namespace graph_selector_detail {

using engine::ir::VarKind;

// The stored value is reached through the relationship's id: slot 2 passes e2.id, and
// edge_end_property_sql finds the node from endpoint_column.
std::string endpoint_prop_sql(std::string_view endpoint_column, Slot edge, std::string_view key) {
  return edge_end_property_sql(endpoint_column, key_id_subquery_sql(key), fmt::format("e{}.id", edge));
}

}  // namespace graph_selector_detail

using namespace graph_selector_detail;

// Each handler first resolves its variable, then returns an SQL expression for it. Relationship
// expressions name the alias e<slot>, so they are valid only where the enclosing statement has
// that alias in scope. The visitor has no catch-all, so a new selector alternative needs its own
// handler here before this compiles.
std::string ReadScalarWriter::graph_sql(const Selector& selector) {
  using S = engine::ir::GraphSelector;
  // Yields a complete SQL expression for the node's id, unlike edge below, which yields a slot
  // number to be formatted into an alias. The dereference relies on fail_expectation not
  // returning.
  const auto node = [&](const std::string& var, std::string_view message) {
    auto id = node_id_sql(var);
    if (!id) fail_expectation(std::string(message) + var);
    return *id;
  };
  const auto edge = [&](const std::string& var, std::string_view message) {
    const auto id = edge_id(var);
    if (!id) fail_expectation(std::string(message) + var);
    return *id;
  };
  const auto path = [&](const std::string& var, std::string_view message) {
    const auto id = path_id(var);
    if (!id) fail_expectation(std::string(message) + var);
    return *id;
  };
  // The text ends in a space because edge appends the variable: key "name" and variable "r" give
  // "startNode(edge).name: unknown edge variable r". The temporary string outlives the call it is
  // passed to, so the string_view parameter stays valid.
  const auto key_message = [](std::string_view head, const std::string& key) {
    return fmt::format("{}.{}: unknown edge variable ", head, key);
  };
  return std::visit(
      types::Overload{
          [&](const S::NodeId& s) { return node(s.var, "id(node): unknown node variable "); },
          [&](const S::EdgeId& s) { return fmt::format("e{}.id", edge(s.var, "id(edge): unknown edge variable ")); },
          [&](const S::StartNodeId& s) {
            // The endpoint id is a column of the relationship row itself, so no lookup in the node
            // table is needed; slot 0 gives e0.from_node.
            return fmt::format("e{}.from_node", edge(s.var, "startNode(edge).id: unknown edge variable "));
          },
          [&](const S::EndNodeId& s) {
            return fmt::format("e{}.to_node", edge(s.var, "endNode(edge).id: unknown edge variable "));
          },
          [&](const S::StartNodeProp& s) {
            return endpoint_prop_sql("from_node", edge(s.var, key_message("startNode(edge)", s.key)), s.key);
          },
          [&](const S::EndNodeProp& s) {
            return endpoint_prop_sql("to_node", edge(s.var, key_message("endNode(edge)", s.key)), s.key);
          },
          [&](const S::EdgeType& s) { return fmt::format("e{}t.type", edge(s.var, "type(edge): unknown edge variable ")); },
          [&](const S::Prop& s) {
            // The key is looked up by name when the statement runs, and the same id expression
            // serves both property tables.
            const std::string key_id = key_id_by_name_sql(sql_quote_string(s.key));
            if (s.kind == VarKind::Edge) {
              const Slot e = edge(s.var, "edge prop access on unknown variable ");
              return edge_property_value_sql(fmt::format("e{}.id", e), key_id);
            }
            // A kind other than Edge is resolved as a node, and fails there if the variable has no
            // node id.
            return node_property_value_sql(node(s.var, "node prop access on unknown variable "), key_id);
          },
          [&](const S::Labels& s) {
            // node_labels_sql_v2 yields plain JSON text, so it is wrapped here to become a list
            // value.
            return json_value_blob_sql(node_labels_sql_v2(node(s.var, "labels() applied to non-node variable ")));
          },
          [&](const S::HasLabel& s) {
            const std::string id = node(s.var, "label predicate applied to non-node variable ");
            // The NULL test must come first: the label test never gives true for a missing node,
            // so without it the CASE would fall through to false instead of NULL. The branches
            // return stored booleans rather than the 1 or 0 of the label test.
            return fmt::format("CASE\n    WHEN {} IS NULL THEN NULL\n    WHEN {} THEN {}\n    ELSE {}\nEND", id,
                               node_has_label_by_name_sql(id, s.label), stored_bool_literal(true),
                               stored_bool_literal(false));
          },
          [&](const S::Keys& s) {
            if (s.kind == VarKind::Edge)
              return edge_keys_sql(fmt::format("e{}.id", edge(s.var, "keys(edge) applied to unknown variable ")));
            // The key builders already return a JSON list value, so unlike labels they get no
            // wrapping.
            return node_keys_sql(node(s.var, "keys(node) applied to unknown variable "));
          },
          [&](const S::Properties& s) {
            if (s.kind == VarKind::Edge)
              return entity_properties_sql(
                  true, fmt::format("e{}.id", edge(s.var, "properties(edge) applied to unknown variable ")), false);
            // The last argument selects the form: false gives the key-to-value object, true in the
            // next handler the list of strings.
            return entity_properties_sql(false, node(s.var, "properties(node) applied to unknown variable "), false);
          },
          [&](const S::KeyValueStrings& s) {
            if (s.kind == VarKind::Edge)
              return entity_properties_sql(
                  true, fmt::format("e{}.id", edge(s.var, "key/value strings(edge) applied to unknown variable ")),
                  true);
            return entity_properties_sql(false, node(s.var, "key/value strings(node) applied to unknown variable "),
                                         true);
          },
          [&](const S::PathNodes& s) {
            return path_nodes_json_sql(path(s.var, "nodes(path): unknown path variable "), path_sources());
          },
          [&](const S::PathRels& s) {
            return path_relationships_json_sql(path(s.var, "relationships(path): unknown path variable "),
                                               path_sources());
          },
          [&](const S::PathLength& s) {
            // Length is worked out from the path bindings and varlens alone, without the
            // path_sources() that the node and relationship lists take.
            return path_length_sql(path(s.var, "length(path): unknown path variable "), context_.path_bindings,
                                   context_.varlens);
          },
      },
      selector.node);
}

}  // namespace zarn::sql
