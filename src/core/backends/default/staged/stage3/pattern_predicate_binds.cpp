/*
 * Renders a pattern condition or a full-query EXISTS as SQL truth for one binds row. Both entry
 * points draw the same inputs from the row scope, namely id expressions for the outer variables, a
 * dictionary that spells names as literal ids, and a resolver for pattern values when the scope
 * lists them, and pass them to sql::pattern_predicate_sql. The pattern form looks up a
 * correlation's id when asked for it. The query form first collects the row's variables by name,
 * then lowers the body to a pattern with that table.
 */
#include "core/backends/default/staged/stage3/pattern_predicate_binds.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/backends/default/sql/json_access.h"
#include "core/backends/default/sql/pattern_predicate_sql.h"
#include "core/backends/default/staged/stage3/filter_helpers.h"
#include "core/backends/default/staged/stage3/stage3_names.h"
#include "core/engine/ir/exists_query_pattern.h"

namespace zarn::staged {

namespace pattern_predicate_binds_detail {

// The first three functions resolve a name to its id while the SQL is being built and return it as
// decimal text; the last one returns SQL for the edge expression it is given. They hold `context`
// by reference, so the dictionary must not outlive it.
sql::DictionarySql snapshot_dictionary_sql(const Stage3Context& context) {
  return sql::DictionarySql{
      [&context](std::string_view key) { return std::to_string(cached_key_id(context, key)); },
      [&context](std::string_view label) { return std::to_string(cached_label_id(context, label)); },
      [&context](std::string_view type) { return std::to_string(cached_edge_type_id(context, type)); },
      [](std::string_view edge) { return rel_type_name_sql(edge); }};
}

// The entity a value of `scope.pattern_values` holds; nothing for another
// name, so it stays the pattern's own.
sql::ValueEntityResolver value_entity_resolver(const BindsRowScope& scope) {
  // `scope.pattern_values` is dereferenced when the resolver is called, not here, so building one
  // for a scope without the list is harmless as long as it is not passed on; both callers pass
  // nullptr then.
  return [&scope](const std::string& name, engine::ir::VarKind kind) -> std::optional<std::string> {
    const std::vector<std::string>& names = *scope.pattern_values;
    if (std::find(names.begin(), names.end(), name) == names.end()) return std::nullopt;
    return sql::entity_id_of_kind_sql(deferred_bind_column_sql(scope, name), kind == engine::ir::VarKind::Edge);
  };
}

}  // namespace pattern_predicate_binds_detail

std::string binds_pattern_predicate_sql(const BindsRowScope& scope,
                                        const engine::ir::ResolvedIRExistsPattern& pattern) {
  // An outer variable is bound in every row (NULL when an OPTIONAL MATCH
  // left it unbound, which the subquery's IS NOT NULL test rejects).
  const sql::CorrelationResolver<engine::ir::ResolvedVar> outer_id =
      [&scope](const engine::ir::ResolvedIRPatternCorrelation& correlation) -> std::optional<std::string> {
    return deferred_graph_id_sql(scope, correlation.kind, correlation.var);
  };
  const sql::ValueEntityResolver values = pattern_predicate_binds_detail::value_entity_resolver(scope);
  return sql::pattern_predicate_sql<engine::ir::ResolvedVar>(
      pattern, outer_id, pattern_predicate_binds_detail::snapshot_dictionary_sql(scope.context), nullptr,
      scope.pattern_values != nullptr ? &values : nullptr);
}

std::string binds_exists_query_sql(const BindsRowScope& scope, const engine::ir::ResolvedIRExistsSubquery& subquery) {
  using engine::ir::VarKind;
  // The row's variables the body names, by name; the tests nested in its
  // WHERE read them through the same table.
  sql::EnclosingAliases row;
  // emplace keeps the first entry when an alias repeats. Nodes and edges go to separate maps
  // because the kind decides which id expression is read.
  for (const engine::ir::ResolvedIRPatternCorrelation& correlation : subquery.correlations) {
    (correlation.kind == VarKind::Edge ? row.edges : row.nodes)
        .emplace(correlation.alias, deferred_graph_id_sql(scope, correlation.kind, correlation.var));
  }
  // A name in neither map gives nullopt, which tells the lowering that the name is not one of the
  // row's variables.
  const engine::ir::VarClassifier row_kind = [&row](const std::string& name) -> std::optional<VarKind> {
    if (row.nodes.contains(name)) return VarKind::Node;
    if (row.edges.contains(name)) return VarKind::Edge;
    return std::nullopt;
  };
  std::optional<engine::ir::LoweredPatternTest> test =
      engine::ir::lower_exists_query_as_pattern(subquery.body, row_kind);
  if (!test) {
    throw stage3_shape_error(
        "full existential subqueries other than one MATCH pattern with its WHERE and a RETURN are not supported yet");
  }
  const sql::ValueEntityResolver values = pattern_predicate_binds_detail::value_entity_resolver(scope);
  // std::get relies on the lowering having produced an ExistsPattern filter. `row` is used twice,
  // for the pattern's own outer variables and for the tests nested in its WHERE, so it has to live
  // until this call returns.
  return sql::pattern_predicate_sql<engine::ir::SymbolicVar>(
      std::get<engine::ir::WhereIR::ExistsPattern>(test->filter.node).value, sql::enclosing_alias_resolver(row),
      pattern_predicate_binds_detail::snapshot_dictionary_sql(scope.context), &row,
      scope.pattern_values != nullptr ? &values : nullptr);
}

}  // namespace zarn::staged
