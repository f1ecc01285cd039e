/*
 * Builds the SQL of a RETURN with aggregates as a CTE named grp and an outer SELECT that projects,
 * sorts and pages it. The outer query reads grp under the alias b, so expressions written for the
 * binds table also work per group. grouped_rows comes first: it yields the item values and is
 * handed the lookup joins, whose text goes into the outer FROM once the values exist.
 */
#include "core/backends/default/staged/stage5/return_aggregates.h"

#include <fmt/format.h>

#include "core/backends/default/sql/function_calls.h"
#include "core/backends/default/sql/quote.h"
#include "core/backends/default/staged/stage5/grouped_rows.h"
#include "core/backends/default/staged/stage5/stage5_clauses.h"
#include "core/backends/default/staged/stage5/stage5_values.h"
#include "core/engine/ir/internal_names.h"

namespace zarn::staged {

namespace return_aggregates_detail {

std::string joined_list(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const std::string& part : parts) out += (out.empty() ? "" : std::string(separator)) + part;
  return out;
}

}  // namespace return_aggregates_detail

using namespace return_aggregates_detail;

ReturnSelect emit_return_aggregates(const ProjectionScope& block_scope, const engine::ir::Projection& projection) {
  // Expressions over the grouped rows read properties and types through the
  // joins of the SELECT over grp.
  sql::read::LookupJoins grouped_joins;
  // A copy, so the caller's scope keeps its own joins pointer while this one points at the local
  // object.
  ProjectionScope scope = block_scope;
  scope.joins = &grouped_joins;
  const GroupedRows rows = grouped_rows(scope, projection, GroupingClause::Return);
  ReturnSelect out;
  std::vector<std::string> select_list;
  for (const GroupedItem& item : rows.items) {
    if (!engine::ir::is_visible_alias(item.alias)) continue;
    const std::string value = item.may_hold_ref ? runtime_ref_value_sql(item.value) : item.value;
    select_list.push_back(fmt::format("{} AS {}", value, sql::quote_ident(item.alias)));
    out.column_kinds.push_back(item.column_kind);
  }
  // A SELECT needs a column, so hidden items alone still give one row per group, and the pushed
  // kind keeps column_kinds as long as the list.
  if (select_list.empty()) {
    select_list.push_back("1 AS \"_\"");
    out.column_kinds.push_back(0);
  }

  std::vector<std::string> order;
  for (const auto& [name, direction] : projection.order_by) {
    std::string key = binds_col_ref(name);
    for (const GroupedItem& item : rows.items)
      if (item.alias == name) key = item.order_value;
    order.push_back(fmt::format("{} {}", sql::cypher_sort_key_sql(key), direction == ql::SortOrder::Desc ? "DESC" : "ASC"));
  }
  // Last in the list, so it decides only between groups equal on the ORDER BY keys before it.
  if (rows.has_group_keys) order.push_back(binds_col_ref("__rn0") + " ASC");
  const std::string paging = paging_clause_sql(projection);
  out.sql = fmt::format(
      "\nWITH grp AS (\n"
      "  {}"
      ")\n"
      "SELECT\n"
      "  {}\n"
      "FROM grp b\n"
      "{}{}{}"
      ";\n",
      rows.select, joined_list(select_list, ",\n  "), grouped_joins.text(),
      order.empty() ? "" : fmt::format("ORDER BY {}\n", joined_list(order, ", ")), paging.empty() ? "" : paging + "\n");
  return out;
}

}  // namespace zarn::staged
