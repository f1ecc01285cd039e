#include "core/backends/default/staged/stage5/carried_path_groups.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "core/backends/default/sql/key_equality.h"
#include "core/backends/default/sql/quote.h"
#include "core/backends/default/staged/path_values.h"
#include "core/backends/default/staged/row_fields_after_writes.h"
#include "core/backends/default/staged/stage5/stage5_clauses.h"

namespace zarn::staged {

namespace carried_path_groups_detail {

using engine::ir::IRExpr;
using engine::ir::ReturnItem;

// The path's value itself and its length cost no more read from the row
// than from a join; only its lists are worked out once per path.
struct PathRead {
  std::string column;  // the binds column holding the path's value
  PathPart part = PathPart::Nodes;
};

std::optional<std::string> carried_value_column(const engine::ir::HybridPlan& plan, engine::ir::Slot slot) {
  if (slot < 0) return std::nullopt;
  const std::optional<std::string> name = carried_path_name(plan, static_cast<std::uint64_t>(slot));
  if (!name) return std::nullopt;
  return *name + "__value";
}

// The column of a path variable read by name, as projections read it.
std::optional<std::string> named_value_column(const engine::ir::HybridPlan& plan, const std::string& name) {
  const auto found = plan.path_map.find(name);
  if (found == plan.path_map.end() || found->second < 0) return std::nullopt;
  if (is_bound_scalar(plan, name)) return name + "__value";
  return carried_value_column(plan, found->second);
}

std::optional<PathRead> scalar_path_read(const engine::ir::HybridPlan& plan, const IRExpr& expr) {
  using Selector = engine::ir::GraphSelector;
  const auto* graph = expr.get_if<IRExpr::Graph>();
  if (graph == nullptr) return std::nullopt;
  const auto read = [&plan](const std::string& name, PathPart part) -> std::optional<PathRead> {
    std::optional<std::string> column = named_value_column(plan, name);
    if (!column) return std::nullopt;
    return PathRead{std::move(*column), part};
  };
  if (const auto* s = std::get_if<Selector::PathNodes>(&graph->selector.node)) return read(s->var, PathPart::Nodes);
  if (const auto* s = std::get_if<Selector::PathRels>(&graph->selector.node)) {
    return read(s->var, PathPart::Relationships);
  }
  return std::nullopt;
}

std::optional<PathRead> item_path_read(const engine::ir::HybridPlan& plan, const ReturnItem& item) {
  const auto read = [&plan](engine::ir::Slot slot, PathPart part) -> std::optional<PathRead> {
    std::optional<std::string> column = carried_value_column(plan, slot);
    if (!column) return std::nullopt;
    return PathRead{std::move(*column), part};
  };
  if (const auto* i = std::get_if<ReturnItem::PathNodes>(&item.node)) return read(i->var, PathPart::Nodes);
  if (const auto* i = std::get_if<ReturnItem::PathRels>(&item.node)) return read(i->var, PathPart::Relationships);
  if (const auto* i = std::get_if<ReturnItem::Scalar>(&item.node)) return scalar_path_read(plan, i->expr);
  return std::nullopt;
}

}  // namespace carried_path_groups_detail

std::optional<CarriedPathGroup> carried_path_group(const ProjectionScope& scope, const engine::ir::ReturnItem& item,
                                                   std::string_view alias) {
  using namespace carried_path_groups_detail;
  // After writes the path's entities are read again per row
  // (projected_after_writes_sql), which a value grouped as stored cannot give.
  if (writes_row_entity_properties(*scope.plan)) return std::nullopt;
  const std::optional<PathRead> read = item_path_read(*scope.plan, item);
  if (!read) return std::nullopt;
  const auto& columns = scope.binds->schema.columns;
  const bool held = std::any_of(columns.begin(), columns.end(),
                                [&read](const BindsColumn& column) { return column.name == read->column; });
  if (!held) return std::nullopt;
  const std::string joined = sql::quote_ident(std::string(alias));
  // Grouped, the subquery computes its columns once per value, and SQLite
  // keeps it whole rather than spreading its columns over the join's rows.
  const std::string value = "d." + sql::quote_ident(read->column);
  const std::string part = path_value_part_sql(value, read->part);
  return CarriedPathGroup{
      fmt::format("LEFT JOIN (SELECT {0} AS v, {1} AS part, {2} AS k FROM {3} d GROUP BY {0}) {4} ON {4}.v = {5}\n",
                  value, part, sql::equality_key_sql(part), sql::requote_ident(scope.binds->table), joined,
                  binds_col_ref(read->column)),
      joined + ".part", joined + ".k"};
}

}  // namespace zarn::staged
