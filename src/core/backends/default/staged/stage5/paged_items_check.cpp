#include "core/backends/default/staged/stage5/paged_items_check.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "core/backends/default/sql/quote.h"
#include "core/backends/default/sql/read/rowless_filter.h"

namespace zarn::staged {

bool projected_item_may_fail(const engine::ir::ReturnItem& item) {
  const auto* scalar = std::get_if<engine::ir::ReturnItem::Scalar>(&item.node);
  return scalar != nullptr && sql::read::value_may_fail(scalar->expr);
}

std::optional<std::string> paged_items_check_sql(const ProjectionScope& block_scope,
                                                 const engine::ir::Projection& projection) {
  if (projection.aggregating || (!projection.skip && !projection.limit)) return std::nullopt;
  sql::read::LookupJoins joins;
  ProjectionScope scope = block_scope;
  scope.joins = &joins;
  std::vector<std::string> counts;
  for (const engine::ir::ReturnItem& item : projection.items) {
    // An item a sort key names is computed on every row it sorts.
    const std::string& alias = engine::ir::projection_alias(item);
    const auto sorts = [&alias](const auto& key) { return key.first == alias; };
    if (!projected_item_may_fail(item) ||
        std::any_of(projection.order_by.begin(), projection.order_by.end(), sorts)) {
      continue;
    }
    const auto& scalar = std::get<engine::ir::ReturnItem::Scalar>(item.node);
    counts.push_back(fmt::format("count({})", projection_scalar_sql(scope, scalar.expr)));
  }
  if (counts.empty()) return std::nullopt;
  return fmt::format("\nSELECT\n  {}\nFROM {} b\n{};\n", fmt::join(counts, ",\n  "),
                     sql::requote_ident(scope.binds->table), joins.text());
}

}  // namespace zarn::staged
