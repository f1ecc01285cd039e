/*
 * Builds a SELECT that makes SQLite evaluate the error-prone items on rows or groups that SKIP and
 * LIMIT would otherwise drop. Both builders choose their items with the same filter and return
 * nothing when it leaves none. Plain projections are counted directly over the binds table, while
 * a RETURN with aggregates has its grouping query built again without order or paging and is
 * counted over that.
 */
#include "core/backends/default/staged/stage5/paged_items_check.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "core/backends/default/sql/quote.h"
#include "core/backends/default/sql/read/rowless_filter.h"
#include "core/backends/default/staged/stage5/return_aggregates.h"
#include "core/engine/ir/internal_names.h"

namespace zarn::staged {

// An item of another kind than Scalar, a path item for example, is taken as one that cannot fail.
bool projected_item_may_fail(const engine::ir::ReturnItem& item) {
  const auto* scalar = std::get_if<engine::ir::ReturnItem::Scalar>(&item.node);
  return scalar != nullptr && sql::read::value_may_fail(scalar->expr);
}

namespace {

// The items of a paging projection that may fail and that no sort key names
// (an item a sort key names is computed on every row it sorts).
std::vector<const engine::ir::ReturnItem*> unsorted_items_that_may_fail(const engine::ir::Projection& projection) {
  std::vector<const engine::ir::ReturnItem*> items;
  // Without SKIP and LIMIT no row is cut, so the projection itself computes each item on each row.
  if (!projection.skip && !projection.limit) return items;
  for (const engine::ir::ReturnItem& item : projection.items) {
    const std::string& alias = engine::ir::projection_alias(item);
    const auto sorts = [&alias](const auto& key) { return key.first == alias; };
    if (projected_item_may_fail(item) &&
        std::none_of(projection.order_by.begin(), projection.order_by.end(), sorts)) {
      items.push_back(&item);
    }
  }
  return items;
}

}  // namespace

std::optional<std::string> paged_groups_check_sql(const engine::ir::Projection& projection,
                                                  std::string_view groups_sql) {
  std::vector<std::string> counts;
  for (const engine::ir::ReturnItem* item : unsorted_items_that_may_fail(projection)) {
    const std::string& alias = engine::ir::projection_alias(*item);
    // count() has to know whether its argument is NULL, which forces the column to be computed for
    // each group.
    if (engine::ir::is_visible_alias(alias)) counts.push_back(fmt::format("count(g.{})", sql::quote_ident(alias)));
  }
  if (counts.empty()) return std::nullopt;
  return fmt::format("\nSELECT\n  {}\nFROM (\n{}\n) g;\n", fmt::join(counts, ",\n  "), groups_sql);
}

std::optional<std::string> paged_items_check_sql(const ProjectionScope& block_scope,
                                                 const engine::ir::Projection& projection) {
  if (projection.aggregating) {
    if (projection.is_with || unsorted_items_that_may_fail(projection).empty()) return std::nullopt;
    // The groups as the RETURN selects them, none cut.
    engine::ir::Projection unpaged = projection;
    // Paging is cleared on a copy because paged_groups_check_sql below still needs the original:
    // given the copy, the filter would see no SKIP or LIMIT and return no items.
    unpaged.order_by.clear();
    unpaged.skip.reset();
    unpaged.limit.reset();
    // The text becomes a subquery, where a closing semicolon would be a syntax error, so
    // semicolons and newlines are stripped from its end.
    std::string groups = emit_return_aggregates(block_scope, unpaged).sql;
    while (!groups.empty() && (groups.back() == ';' || groups.back() == '\n')) groups.pop_back();
    return paged_groups_check_sql(projection, groups);
  }
  const std::vector<const engine::ir::ReturnItem*> items = unsorted_items_that_may_fail(projection);
  if (items.empty()) return std::nullopt;
  sql::read::LookupJoins joins;
  // The scope is copied so that its joins pointer can refer to the local collector without
  // changing the caller's scope. The collector's text is read after the loop, once each item has
  // been written.
  ProjectionScope scope = block_scope;
  scope.joins = &joins;
  std::vector<std::string> counts;
  for (const engine::ir::ReturnItem* item : items) {
    const auto& scalar = std::get<engine::ir::ReturnItem::Scalar>(item->node);
    counts.push_back(fmt::format("count({})", projection_scalar_sql(scope, scalar.expr)));
  }
  return fmt::format("\nSELECT\n  {}\nFROM {} b\n{};\n", fmt::join(counts, ",\n  "),
                     sql::requote_ident(scope.binds->table), joins.text());
}

}  // namespace zarn::staged
