/*
 * Emits the steps that carry an aggregating WITH over to the next block: an optional check, the
 * creation of the next binds table and the INSERT that fills it. Rows pass through grp, which
 * groups the binds rows, then proj, which computes items and condition per group, then the
 * numbered rows, which are ordered, paged and given their new __rn. The expressions register their
 * joins in one shared object, so its text may be read only after the items and the condition are
 * written.
 */
#include "core/backends/default/staged/stage5/with_aggregates.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "core/backends/default/sql/bool_blob.h"
#include "core/backends/default/sql/quote.h"
#include "core/backends/default/staged/stage5/grouped_rows.h"
#include "core/backends/default/staged/stage5/handover_table.h"
#include "core/backends/default/staged/stage5/paged_items_check.h"
#include "core/backends/default/staged/stage5/stage5_clauses.h"
#include "core/backends/default/staged/stage5/where_filter_tree.h"
#include "core/engine/ir/internal_names.h"

namespace zarn::staged {

namespace with_aggregates_detail {

std::string joined_with_list(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  // An empty result marks the first part, so {"a", "b"} with ", " gives "a, b".
  for (const std::string& part : parts) out += (out.empty() ? "" : std::string(separator)) + part;
  return out;
}

// The SQL truth of the WHERE after the WITH over a grouped row; empty
// without one.
std::string grouped_condition_sql(const ProjectionScope& scope, const GroupedRows& rows,
                                  const engine::ir::Projection& projection) {
  using Filter = engine::ir::ProjectionFilter;
  if (std::holds_alternative<Filter::None>(projection.filter.node)) return "";
  if (const auto* tree = std::get_if<engine::ir::WhereIR>(&projection.filter.node))
    return projected_filter_tree_sql(grouped_rows_scope(scope), *tree, rows.overrides);
  const engine::ir::IRExpr& expr = std::get<engine::ir::IRExpr>(projection.filter.node);
  // Comparing with 1 makes the condition hold only for true; both false and NULL drop the group.
  return fmt::format("({}) = 1", sql::bool_blob_to_int_sql(grouped_expr_sql(scope, rows, expr)));
}

}  // namespace with_aggregates_detail

using namespace with_aggregates_detail;

WithHandover emit_with_aggregates(const ProjectionScope& block_scope, const engine::ir::Projection& projection) {
  // Expressions over the grouped rows and the WHERE read properties and
  // types through the joins of the SELECT over grp.
  sql::read::LookupJoins grouped_joins;
  ProjectionScope scope = block_scope;
  // The copy points at the local joins, so the caller's scope and its joins stay unchanged.
  scope.joins = &grouped_joins;
  // The WHERE reads its values over the grouped rows.
  std::vector<engine::ir::IRExpr> tree_reads;
  if (const auto* tree = std::get_if<engine::ir::WhereIR>(&projection.filter.node))
    tree_reads = filter_tree_read_exprs(*scope.plan, *tree);
  // These are pointers into projection and tree_reads, so tree_reads must not change until
  // grouped_rows has returned.
  std::vector<const engine::ir::IRExpr*> late;
  if (const auto* where = std::get_if<engine::ir::IRExpr>(&projection.filter.node)) late.push_back(where);
  for (const engine::ir::IRExpr& read : tree_reads) late.push_back(&read);
  const GroupedRows rows = grouped_rows(scope, projection, GroupingClause::With, late);

  // Every item under its alias (a graph item as its id), then the next
  // table's columns, each once, with the alias that fills it.
  std::vector<std::string> proj_list{binds_col_ref("__rn0") + " AS " + sql::quote_ident("__rn0")};
  HandoverColumns columns;
  // The two lists are matched by position in the INSERT, so each column added to one needs its
  // counterpart in the other.
  std::vector<std::string> insert_columns{sql::quote_ident("__rn")}, final_list{"numbered.\"__rn\""};
  for (const GroupedItem& item : rows.items) {
    proj_list.push_back(fmt::format("{} AS {}", item.id_value.value_or(item.value), sql::quote_ident(item.alias)));
    // A hidden alias stays a column of proj but is not handed to the next table.
    if (!engine::ir::is_visible_alias(item.alias)) continue;
    // A graph item n fills the column n__id from numbered."n", while a plain item total keeps its
    // name on both sides.
    BindsColumn column{item.column_kind != 0 ? item.alias + "__id" : item.alias};
    column.sql_type = item.id_value || item.is_count ? BindsColumnType::Integer : BindsColumnType::Blob;
    const bool repeated = std::any_of(columns.begin(), columns.end(),
                                      [&](const BindsColumn& c) { return c.name == column.name; });
    // The first item with a column name wins; a second one would list the column twice in the
    // table.
    if (repeated) continue;
    insert_columns.push_back(sql::quote_ident(column.name));
    final_list.push_back("numbered." + sql::quote_ident(item.alias));
    columns.push_back(std::move(column));
  }

  // A WHERE after paging filters the groups the paging kept.
  const std::string condition = grouped_condition_sql(scope, rows, projection);
  // With LIMIT 2 over groups a, b, c where only b fails the condition, the result is a alone.
  // Filtering before the paging would wrongly let c in, so the condition travels as a column and
  // is applied after the cut.
  const bool where_after_paging = !condition.empty() && (projection.skip || projection.limit);
  std::string where;
  if (where_after_paging) {
    proj_list.push_back(fmt::format("{} AS {}", condition, sql::quote_ident(kPagedWhereColumn)));
  } else if (!condition.empty()) {
    where = "WHERE " + condition + "\n";
  }
  // Every group computes its items, the groups the paging cuts too.
  const std::string groups = fmt::format("WITH\ngrp AS (\n  {}),\nproj AS (\n  SELECT\n    {}\n  FROM grp b\n{}  {})\n"
                                         "SELECT * FROM proj",
                                         rows.select, joined_with_list(proj_list, ",\n    "), grouped_joins.text(), where);
  // The check runs over the same grp and proj text as the INSERT, but without ordering or paging.
  std::optional<std::string> check = paged_groups_check_sql(projection, groups);
  const std::string next = next_binds_table_name(scope.binds->table);
  const HandoverOrdering ordering = handover_ordering(projection.order_by, "proj");
  const std::string fill = fmt::format(
      "\nINSERT INTO {}({})\nWITH\ngrp AS (\n  {}),\nproj AS (\n  SELECT\n    {}\n  FROM grp b\n{}  {}){}{}\n"
      "SELECT\n  {}\nFROM numbered\n;\n",
      sql::quote_ident(next), joined_with_list(insert_columns, ", "), rows.select, joined_with_list(proj_list, ",\n    "),
      grouped_joins.text(), where, ordering.ordered_cte,
      paged_numbered_ctes(ordering, paging_clause_sql(projection), where_after_paging ? kPagedWhereColumn : ""),
      joined_with_list(final_list, ",\n  "));

  WithHandover out;
  // Steps run in list order: the check comes before the table is created, and the table must exist
  // before it is filled.
  if (check) out.steps.emplace_back(engine::op::Exec{std::move(*check)});
  out.steps.emplace_back(engine::op::Exec{handover_create_sql(next, columns)});
  out.steps.emplace_back(engine::op::Exec{fill});
  out.next = handover_seed(next, columns);
  return out;
}

}  // namespace zarn::staged
