#include "core/backends/default/staged/stage3/pattern_predicate_binds.h"

#include <fmt/format.h>

#include "core/backends/default/sql/pattern_predicate_sql.h"
#include "core/backends/default/staged/stage3/filter_helpers.h"

namespace zarn::staged {

std::string binds_pattern_predicate_sql(const BindsRowScope& scope,
                                        const engine::ir::ResolvedIRExistsPattern& pattern) {
  const Stage3Context& context = scope.context;
  const sql::DictionarySql ids{
      [&context](std::string_view key) { return std::to_string(cached_key_id(context, key)); },
      [&context](std::string_view label) { return std::to_string(cached_label_id(context, label)); },
      [&context](std::string_view type) { return std::to_string(cached_edge_type_id(context, type)); }};
  // An outer variable is bound in every row (NULL when an OPTIONAL MATCH
  // left it unbound, which the subquery's IS NOT NULL test rejects).
  const sql::CorrelationResolver<engine::ir::ResolvedVar> outer_id =
      [&scope](const engine::ir::ResolvedIRPatternCorrelation& correlation) -> std::optional<std::string> {
    return deferred_graph_id_sql(scope, correlation.kind, correlation.var);
  };
  return sql::pattern_predicate_sql<engine::ir::ResolvedVar>(pattern, outer_id, ids);
}

}  // namespace zarn::staged
