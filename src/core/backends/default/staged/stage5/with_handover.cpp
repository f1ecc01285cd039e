#include "core/backends/default/staged/stage5/with_handover.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <utility>

#include "core/backends/default/sql/bool_blob.h"
#include "core/backends/default/sql/key_equality.h"
#include "core/backends/default/sql/quote.h"
#include "core/backends/default/sql/row_condition.h"
#include "core/backends/default/staged/held_values.h"
#include "core/backends/default/staged/row_fields_after_writes.h"
#include "core/backends/default/staged/stage5/handover_table.h"
#include "core/backends/default/staged/stage5/path_projection.h"
#include "core/backends/default/staged/stage5/projection_analysis.h"
#include "core/backends/default/staged/stage5/stage5_clauses.h"
#include "core/backends/default/staged/stage5/stage5_values.h"
#include "core/backends/default/staged/stage5/where_filter_tree.h"
#include "core/engine/ir/internal_names.h"
#include "types/overload.h"

namespace zarn::staged {

namespace with_handover_detail {

// The alias of the projected row a WHERE after WITH reads its aliases from.
constexpr std::string_view kProjectedRow = "__zarn_projected_filter";

using engine::ir::IRExpr;
using engine::ir::ReturnItem;

// One projected item: its value over the current binds table (alias b) and,
// for a visible item, the column of the next table that receives it.
struct HandoverItem {
  std::string alias;
  std::string value_sql;
  std::optional<BindsColumn> column;  // absent for a hidden item
  bool may_hold_ref = false;          // resolved to the full value when projected
  bool renames_variable = false;      // the WHERE after WITH reads it by its source name
  // The column of the block's holding table the item passes on unchanged:
  // the next table reads it from there too, not from a copy in each row.
  std::optional<std::string> held_column = {};
  // A path passed on whole: a WHERE after WITH reads its parts from the
  // path's rows, never from the value built for the next table.
  bool passes_path = false;
};

const std::string& handover_var_name(const std::vector<std::string>& names, engine::ir::Slot slot,
                                     std::string_view what) {
  if (slot < 0 || static_cast<std::size_t>(slot) >= names.size())
    throw internal_error(fmt::format("{} var out of bounds", what));
  return names[static_cast<std::size_t>(slot)];
}

// The value the block binds that `expr` passes on unchanged: a plain
// reference to it, its field __value, value or __self, or its own-name
// property.
std::optional<std::string> bound_value_passed_on(const engine::ir::HybridPlan& plan, const IRExpr& expr) {
  const auto bound = [&plan](const std::string& name) -> std::optional<std::string> {
    return is_bound_scalar(plan, name) ? std::optional<std::string>(name) : std::nullopt;
  };
  if (const auto* var = expr.get_if<IRExpr::Var>()) return bound(var->var);
  if (const auto* field = expr.get_if<IRExpr::RowField>()) {
    if (is_self_field(field->field)) return bound(field->alias);
    return std::nullopt;
  }
  if (const auto* graph = expr.get_if<IRExpr::Graph>()) {
    using Prop = engine::ir::GraphSelectorT<engine::ir::SymbolicVar>::Prop;
    const auto* prop = std::get_if<Prop>(&graph->selector.node);
    if (prop != nullptr && (prop->key.empty() || prop->key == prop->var || prop->key == "__self" ||
                            prop->key == "__value"))
      return bound(prop->var);
  }
  return std::nullopt;
}

class ItemBuilder {
 public:
  explicit ItemBuilder(const ProjectionScope& scope) : scope_(scope), plan_(*scope.plan) {}

  HandoverItem build(const ReturnItem& item) const {
    HandoverItem out = std::visit(
        types::Overload{
            [&](const ReturnItem::Node& i) { return entity(node(i.var), i.alias); },
            [&](const ReturnItem::Edge& i) { return entity(edge(i.var), i.alias); },
            [&](const ReturnItem::NodeId& i) { return computed(i.alias, node_id(i.var), BindsColumnType::Integer); },
            [&](const ReturnItem::EdgeId& i) { return computed(i.alias, edge_id(i.var), BindsColumnType::Integer); },
            [&](const ReturnItem::NodeProperty& i) {
              if (node(i.var) == "__unwind") {
                auto column = unwind_alias_field_col(plan_, i.key);
                if (!column) throw stage5_shape_error("WITH __unwind.<field>: requires exactly one UNWIND/BIND alias");
                return property(i.alias, std::move(*column));
              }
              return property(i.alias, graph_property_sql(scope_, node(i.var), i.key, false));
            },
            [&](const ReturnItem::EdgeProperty& i) {
              return property(i.alias, graph_property_sql(scope_, edge(i.var), i.key, true));
            },
            [&](const ReturnItem::EdgeType& i) {
              return computed(i.alias, graph_edge_type_sql(scope_, edge(i.var)), BindsColumnType::Text);
            },
            [&](const ReturnItem::Scalar& i) { return scalar(i); },
            [&](const ReturnItem::Agg&) -> HandoverItem {
              throw stage5_shape_error("WITH aggregates not implemented yet");
            },
            // A path goes on as a value; the next block reads it from its
            // value column. Its nodes and relationships are the graph's, so
            // after the block's writes they are read again, as those a list
            // holds are.
            [&](const auto& i) -> HandoverItem {
              auto path = path_item_sql(scope_, item);
              if (!path) throw stage5_shape_error("WITH path items not implemented yet");
              using Item = std::remove_cvref_t<decltype(i)>;
              if constexpr (std::is_same_v<Item, ReturnItem::PathLength>) {
                return computed(i.alias, std::move(*path), BindsColumnType::Integer);
              }
              HandoverItem out =
                  computed(i.alias, projected_after_writes_sql(plan_, std::move(*path)), BindsColumnType::Blob);
              if constexpr (std::is_same_v<Item, ReturnItem::Path>) {
                out.passes_path = true;
                const auto named = plan_.path_map.find(i.alias);
                out.renames_variable = named != plan_.path_map.end() && named->second == i.var;
              }
              return out;
            },
        },
        item.node);
    if (!engine::ir::is_visible_alias(out.alias)) out.column.reset();
    return out;
  }

 private:
  const std::string& node(engine::ir::Slot slot) const { return handover_var_name(plan_.node_names, slot, "node"); }
  const std::string& edge(engine::ir::Slot slot) const { return handover_var_name(plan_.edge_names, slot, "edge"); }
  std::string node_id(engine::ir::Slot slot) const { return id_col_name(node(slot)); }
  std::string edge_id(engine::ir::Slot slot) const { return id_col_name(edge(slot)); }

  static HandoverItem entity(const std::string& var, const std::string& alias) {
    return HandoverItem{alias, id_col_name(var), BindsColumn{alias + "__id", true, BindsColumnType::Integer}, false,
                        true};
  }

  static HandoverItem computed(const std::string& alias, std::string value, BindsColumnType type,
                               bool may_hold_ref = false) {
    return HandoverItem{alias, std::move(value), BindsColumn{alias, true, type}, may_hold_ref, false};
  }

  // A stored property may hold a reference to an entity.
  static HandoverItem property(const std::string& alias, std::string value) {
    return computed(alias, std::move(value), BindsColumnType::Blob, true);
  }

  HandoverItem scalar(const ReturnItem::Scalar& item) const {
    if (auto name = bound_value_passed_on(plan_, item.expr)) {
      // The WHERE after WITH reads it by its source name or, where another
      // item takes that name, by its own alias.
      const std::string column = *name + "__value";
      const std::string value = binds_col_ref(column);
      HandoverItem out{item.alias, projected_after_writes_sql(plan_, value),
                       BindsColumn{item.alias + "__value", true, BindsColumnType::Blob}, true, item.alias == *name};
      const auto held = scope_.binds->held.columns.find(column);
      if (held != scope_.binds->held.columns.end() && out.value_sql == value) out.held_column = held->second;
      return out;
    }
    return computed(item.alias, projected_after_writes_sql(plan_, projection_scalar_sql(scope_, item.expr)),
                    scalar_decl_type(item.expr, scope_.binds->schema), may_hold_runtime_ref(item.expr));
  }

  const ProjectionScope& scope_;
  const engine::ir::HybridPlan& plan_;
};

std::string handover_joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i > 0 ? std::string(separator) : "") + parts[i];
  return out;
}

// The SQL truth of the WHERE after WITH over a binds row, before the
// projection: a computed alias reads its value SQL, a renamed variable its
// source. Empty without a WHERE.
std::string pre_projection_condition(const ProjectionScope& scope, const engine::ir::Projection& projection,
                                     const std::vector<HandoverItem>& items) {
  using Filter = engine::ir::ProjectionFilter;
  if (std::holds_alternative<Filter::None>(projection.filter.node)) return "";
  std::map<std::string, std::string> overrides;
  for (const HandoverItem& item : items)
    if (!item.renames_variable) overrides[item.alias] = item.value_sql;
  if (const auto* tree = std::get_if<engine::ir::WhereIR>(&projection.filter.node))
    return projected_filter_tree_sql(scope, *tree, overrides);
  const IRExpr& expr = std::get<IRExpr>(projection.filter.node);
  return fmt::format("({}) = 1", sql::bool_blob_to_int_sql(projection_scalar_sql(scope, expr, &overrides)));
}

// The SQL truth of a WHERE after WITH that reads only projected aliases,
// over the projected row `"__zarn_projected_filter"`; empty for a WHERE that
// reads anything else, a path passed on included.
std::string projected_columns_condition(const ProjectionScope& scope, const engine::ir::Projection& projection,
                                        const std::vector<HandoverItem>& items) {
  std::set<std::string> aliases;
  for (const HandoverItem& item : items)
    if (!item.passes_path) aliases.insert(item.alias);
  const auto* tree = std::get_if<engine::ir::WhereIR>(&projection.filter.node);
  const auto* expr = std::get_if<IRExpr>(&projection.filter.node);
  if (tree != nullptr ? !where_uses_only_aliases(*tree, aliases)
                      : expr == nullptr || !expr_uses_only_aliases(*expr, aliases))
    return "";
  const std::string row = sql::quote_ident(std::string(kProjectedRow));
  std::map<std::string, std::string> overrides;
  for (const std::string& alias : aliases) overrides[alias] = row + "." + sql::quote_ident(alias);
  sql::read::LookupJoins no_joins;
  ProjectionScope over_row = scope;
  over_row.joins = &no_joins;
  const std::string row_key = row + ".\"__rn0\"";
  over_row.row_key = row_key;
  if (tree != nullptr) return projected_filter_tree_sql(over_row, *tree, overrides);
  return fmt::format("({}) = 1", sql::bool_blob_to_int_sql(projection_scalar_sql(over_row, *expr, &overrides)));
}

// ",\ndedup AS (...)": of each group of rows of `source` with equal visible
// values the one with the lowest "__rn0"; with `held` its held row number.
std::string dedup_cte(const std::vector<HandoverItem>& items, const std::string& source, bool held) {
  std::vector<std::string> keys, columns{"p.\"__rn0\""};
  if (held) columns.push_back("p." + sql::quote_ident(kHeldRowColumn));
  for (const HandoverItem& item : items) {
    const std::string alias = sql::quote_ident(item.alias);
    columns.push_back("p." + alias);
    if (item.column) keys.push_back(sql::equality_key_sql(alias));
  }
  return fmt::format(
      ",\ndedup AS (\n  SELECT\n    {0}\n  FROM (\n    SELECT\n      {2}.*,\n"
      "      ROW_NUMBER() OVER (PARTITION BY {1} ORDER BY \"__rn0\" ASC) AS \"__distinct_rn\"\n"
      "    FROM {2}\n  ) AS p\n  WHERE p.\"__distinct_rn\" = 1\n)",
      handover_joined(columns, ",\n    "), keys.empty() ? "1" : handover_joined(keys, ", "), source);
}

}  // namespace with_handover_detail

WithHandover emit_with_handover(const ProjectionScope& block_scope, const engine::ir::Projection& projection) {
  using namespace with_handover_detail;
  // Property and type reads of the items and of the WHERE join the binds
  // rows once per SELECT.
  sql::read::LookupJoins lookup_joins;
  ProjectionScope scope = block_scope;
  scope.joins = &lookup_joins;
  const ItemBuilder builder(scope);
  std::vector<HandoverItem> items;
  for (const ReturnItem& item : projection.items) items.push_back(builder.build(item));
  if (std::none_of(items.begin(), items.end(), [](const HandoverItem& item) { return item.column.has_value(); })) {
    items.push_back(HandoverItem{"_", "1", BindsColumn{"_", true, BindsColumnType::Integer}, false, false});
  }
  // The WHERE of a WITH that pages filters the rows the paging kept, so it
  // is computed with each row and applied after the cut; without paging the
  // rows are filtered first: over the projected columns when it reads
  // nothing else, else over the binds row.
  const bool pages = projection.skip || projection.limit;
  const std::string over_columns = pages ? "" : projected_columns_condition(scope, projection, items);
  const std::string condition = over_columns.empty() ? pre_projection_condition(scope, projection, items) : "";
  const bool where_after_paging = !condition.empty() && pages;
  if (where_after_paging) {
    items.push_back(HandoverItem{std::string(kPagedWhereColumn), condition, std::nullopt, false, false});
  }

  // The next table's columns, each once, with the alias that fills it.
  HandoverColumns columns;
  std::vector<const HandoverItem*> fillers;
  std::set<std::string> listed;
  std::vector<std::string> proj_list{"b.__rn AS \"__rn0\""};
  // A value that may be a reference is handed over as what it names.
  // Columns passed on from the block's holding table are read from it by
  // the row number the next table keeps.
  HeldSeedValues held{scope.binds->held.table, {}};
  for (const HandoverItem& item : items) {
    const std::string value = item.may_hold_ref ? runtime_ref_value_sql(item.value_sql) : item.value_sql;
    proj_list.push_back(fmt::format("{} AS {}", value, sql::quote_ident(item.alias)));
    if (!item.column || !listed.insert(item.column->name).second) continue;
    columns.push_back(*item.column);
    fillers.push_back(&item);
    if (item.held_column) held.columns.emplace(item.column->name, *item.held_column);
  }
  const std::string held_rn = sql::quote_ident(kHeldRowColumn);
  if (!held.empty()) proj_list.push_back("b." + held_rn + " AS " + held_rn);

  const std::string next = next_binds_table_name(scope.binds->table);
  const std::string where =
      condition.empty() || where_after_paging ? "" : "WHERE " + sql::row_condition_sql(condition, "b.__rn") + "\n";
  std::string ctes = fmt::format("proj AS (\n  SELECT\n    {}\n  FROM {} b\n{}  {}\n)",
                                 handover_joined(proj_list, ",\n    "), sql::requote_ident(scope.binds->table),
                                 lookup_joins.text(), where);
  const bool numbered = projection.distinct || !projection.order_by.empty() || projection.skip || projection.limit;
  std::string source = "proj";
  if (!over_columns.empty()) {
    const std::string row = sql::quote_ident(std::string(kProjectedRow));
    ctes += fmt::format(",\nfiltered AS (\n  SELECT *\n  FROM proj AS {}\n  WHERE {}\n)", row,
                        sql::row_condition_sql(over_columns, row + ".\"__rn0\""));
    source = "filtered";
  }
  if (numbered) {
    if (projection.distinct) {
      ctes += dedup_cte(items, source, !held.empty());
      source = "dedup";
    }
    const HandoverOrdering ordering = handover_ordering(projection.order_by, source);
    ctes += ordering.ordered_cte + paged_numbered_ctes(ordering, paging_clause_sql(projection),
                                                       where_after_paging ? kPagedWhereColumn : "");
    source = "numbered";
  }

  std::vector<std::string> insert_columns{sql::requote_ident("__rn")};
  std::vector<std::string> final_list{source + (numbered ? ".\"__rn\"" : ".\"__rn0\"")};
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (held.columns.contains(columns[i].name)) continue;
    insert_columns.push_back(sql::requote_ident(columns[i].name));
    final_list.push_back(source + "." + sql::quote_ident(fillers[i]->alias));
  }
  if (!held.empty()) {
    insert_columns.push_back(held_rn);
    final_list.push_back(source + "." + held_rn);
  }
  // The current table is read by nobody once the next is filled; dropping it
  // keeps a long chain of blocks from piling up temporary tables.
  const std::string fill =
      fmt::format("\nINSERT INTO {}({})\nWITH\n{}\nSELECT\n  {}\nFROM {}\n;\nDROP TABLE {};\n",
                  sql::requote_ident(next), handover_joined(insert_columns, ", "), ctes,
                  handover_joined(final_list, ",\n  "), source, sql::requote_ident(scope.binds->table));
  WithHandover out;
  out.steps.emplace_back(engine::op::Exec{handover_create_sql(next, columns, held)});
  out.steps.emplace_back(engine::op::Exec{fill});
  out.next = handover_seed(next, columns, std::move(held));
  return out;
}

}  // namespace zarn::staged
