/*
 * Writes a scalar function call as SQL text. scalar_call_sql first handles the functions that need
 * a null test, an argument check or a table lookup of their own, each with an early return; the
 * rest become a registered function name from scalar_call_sql_name followed by the arguments. The
 * arguments must already be rendered SQL, and the branches that read args.front() need at least
 * one. properties_of_value_sql serves both this path and callers that bring their own key table.
 */
#include "core/backends/default/sql/scalar_call_sql.h"

#include <fmt/format.h>

#include <string_view>

#include "core/backends/default/sql/cypher_ops.h"
#include "core/backends/default/sql/entity_json.h"
#include "core/backends/default/sql/function_calls.h"
#include "core/backends/default/sql/graph_lookups.h"
#include "core/backends/default/sql/json_access.h"
#include "core/backends/default/sql/tagged_values.h"
#include "core/backends/default/sql/temporal_calls.h"
#include "types/runtime_values.h"

namespace zarn::sql {

namespace {

using engine::ir::ScalarFunction;

// The functions that break out share the final return, so one that needs different SQL has to be
// caught in scalar_call_sql before this lookup is reached. There is no default label, which lets a
// compiler with switch warnings report an enumerator that is not listed.
std::string_view scalar_call_sql_name(ScalarFunction function) {
  switch (function) {
    case ScalarFunction::ToUpper: return "zarn_cypher_to_upper";
    case ScalarFunction::LTrim: return "zarn_cypher_ltrim";
    case ScalarFunction::RTrim: return "zarn_cypher_rtrim";
    case ScalarFunction::Replace: return "zarn_cypher_replace";
    case ScalarFunction::Left: return "zarn_cypher_left";
    case ScalarFunction::Right: return "zarn_cypher_right";
    case ScalarFunction::Length: return "zarn_cypher_length";
    case ScalarFunction::Floor: return "zarn_cypher_floor";
    case ScalarFunction::Exp: return "zarn_cypher_exp";
    case ScalarFunction::Log: return "zarn_cypher_log";
    case ScalarFunction::Log10: return "zarn_cypher_log10";
    case ScalarFunction::E: return "zarn_cypher_e";
    case ScalarFunction::Pi: return "zarn_cypher_pi";
    case ScalarFunction::Sin: return "zarn_cypher_sin";
    case ScalarFunction::Cos: return "zarn_cypher_cos";
    case ScalarFunction::Tan: return "zarn_cypher_tan";
    case ScalarFunction::Cot: return "zarn_cypher_cot";
    case ScalarFunction::Asin: return "zarn_cypher_asin";
    case ScalarFunction::Acos: return "zarn_cypher_acos";
    case ScalarFunction::Atan: return "zarn_cypher_atan";
    case ScalarFunction::Atan2: return "zarn_cypher_atan2";
    case ScalarFunction::Haversin: return "zarn_cypher_haversin";
    case ScalarFunction::Degrees: return "zarn_cypher_degrees";
    case ScalarFunction::Radians: return "zarn_cypher_radians";
    case ScalarFunction::ToStringOrNull: return "zarn_cypher_to_string_or_null";
    case ScalarFunction::ToIntegerOrNull: return "zarn_cypher_to_integer_or_null";
    case ScalarFunction::ToFloatOrNull: return "zarn_cypher_to_float_or_null";
    case ScalarFunction::ToBooleanOrNull: return "zarn_cypher_to_boolean_or_null";
    case ScalarFunction::Timestamp:  // rendered by scalar_call_sql itself
    case ScalarFunction::StartNode:
    case ScalarFunction::EndNode:
    case ScalarFunction::StartNodeIdOf:
    case ScalarFunction::EndNodeIdOf:
    case ScalarFunction::Sign:
    case ScalarFunction::EntityId:
    case ScalarFunction::EntityProperties:
    case ScalarFunction::RandomUuid: break;
  }
  return "zarn_cypher_random_uuid";
}

}  // namespace

// The node test comes before the relationship test, and a value that holds neither falls to ELSE
// and is returned as it is, which is how a map yields itself. The argument's text ends up in
// several places of the result, so a long argument is best passed as a short reference.
std::string properties_of_value_sql(std::string_view value, std::string_view key_table) {
  const std::string x = checked_argument_sql(value, "map", "properties() argument");
  const std::string node = held_entity_id_of_kind_sql(x, false);
  const std::string relationship = held_entity_id_of_kind_sql(x, true);
  return fmt::format("(CASE WHEN {0} IS NOT NULL THEN {1} WHEN {2} IS NOT NULL THEN {3} ELSE {4} END)", node,
                     entity_properties_sql(false, node, false, key_table), relationship,
                     entity_properties_sql(true, relationship, false, key_table), x);
}

std::string scalar_call_sql(ScalarFunction function, const std::vector<std::string>& args) {
  // The clock datetime() reads, so both agree within a statement.
  if (function == ScalarFunction::Timestamp) return "(" + temporal_clock_sql(TemporalClock::Transaction) + ")";
  // The node value of the end's id, built as a bound node's value is.
  if (function == ScalarFunction::StartNode || function == ScalarFunction::EndNode) {
    // The id is tested first so that a NULL id gives NULL and not a node tag wrapped around a
    // lookup that found nothing.
    const std::string& id = args.front();
    return fmt::format("(CASE WHEN ({0}) IS NULL THEN NULL ELSE {1} END)", id,
                       tagged_blob_sql(types::kNodeTag, node_json_by_id_sql("(" + id + ")")));
  }
  if (function == ScalarFunction::StartNodeIdOf || function == ScalarFunction::EndNodeIdOf) {
    const bool start = function == ScalarFunction::StartNodeIdOf;
    const std::string_view what = start ? "startNode() argument" : "endNode() argument";
    // The result is the id of the end node, the form that StartNode and EndNode take as their
    // argument, and not a node value. When no edge row has the id, the scalar subquery yields
    // NULL.
    const std::string x = checked_argument_sql(args.front(), "node or relationship", what);
    return fmt::format("(SELECT {} FROM edge WHERE id = {})", start ? "from_node" : "to_node",
                       held_relationship_id_sql(x, what));
  }
  if (function == ScalarFunction::Sign) {
    // Both comparisons are tested against 1, so a value for which neither holds ends in ELSE 0.
    // For -3.5 the first test fails and the second gives -1; for 0 both fail and the result is 0.
    const std::string x = checked_argument_sql(args.front(), "numeric", "sign() argument");
    return fmt::format("(CASE WHEN ({0}) IS NULL THEN NULL WHEN {1} = 1 THEN 1 WHEN {2} = 1 THEN -1 ELSE 0 END)", x,
                       cypher_ordered_cmp_sql(x, ">", "0"), cypher_ordered_cmp_sql(x, "<", "0"));
  }
  if (function == ScalarFunction::EntityId) {
    return fmt::format("zarn_cypher_graph_entity_id({})",
                       checked_argument_sql(args.front(), "node or relationship", "id() argument"));
  }
  // This path always reads key names from key_dict. The scalar writer calls
  // properties_of_value_sql directly instead, because its key table depends on the route.
  if (function == ScalarFunction::EntityProperties) return properties_of_value_sql(args.front(), "key_dict");
  // Each argument gets its own parentheses so that an operator or comma inside it stays inside.
  // Left over b.x and 1 + 2 becomes zarn_cypher_left((b.x), (1 + 2)), and a call without arguments
  // ends in (). The number of arguments is not checked here.
  std::string out(scalar_call_sql_name(function));
  out += '(';
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) out += ", ";
    out += '(';
    out += args[i];
    out += ')';
  }
  out += ')';
  return out;
}

}  // namespace zarn::sql
