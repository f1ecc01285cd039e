#include "core/backends/default/staged/stage5/with_aggregates.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "core/backends/default/sql/bool_blob.h"
#include "core/backends/default/sql/function_calls.h"
#include "core/backends/default/sql/quote.h"
#include "core/backends/default/staged/stage5/grouped_rows.h"
#include "core/backends/default/staged/stage5/stage5_clauses.h"
#include "core/engine/ir/internal_names.h"

namespace zarn::staged {

namespace with_aggregates_detail {

std::string joined_with_list(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const std::string& part : parts) out += (out.empty() ? "" : std::string(separator)) + part;
  return out;
}

// The WHERE after the WITH, over a grouped row; nothing without one.
std::optional<std::string> with_filter_sql(const ProjectionScope& scope, const GroupedRows& rows,
                                           const engine::ir::Projection& projection) {
  using Filter = engine::ir::ProjectionFilter;
  if (std::holds_alternative<Filter::None>(projection.filter.node)) return std::nullopt;
  const auto* expr = std::get_if<engine::ir::IRExpr>(&projection.filter.node);
  if (expr == nullptr) throw stage5_shape_error("WITH WHERE filter trees over aggregates are not implemented yet");
  return fmt::format("({}) = 1", sql::bool_blob_to_int_sql(grouped_expr_sql(scope, rows, *expr)));
}

std::string_view declared_type_sql(BindsColumnType type) {
  return type == BindsColumnType::Integer ? "INTEGER" : "BLOB";
}

}  // namespace with_aggregates_detail

using namespace with_aggregates_detail;

WithAggregatesSql with_aggregates_sql(const ProjectionScope& scope, const engine::ir::Projection& projection,
                                      const std::string& next_table) {
  std::vector<const engine::ir::IRExpr*> late;
  if (const auto* where = std::get_if<engine::ir::IRExpr>(&projection.filter.node)) late.push_back(where);
  const GroupedRows rows = grouped_rows(scope, projection, GroupingClause::With, late);
  const std::optional<std::string> filter = with_filter_sql(scope, rows, projection);

  WithAggregatesSql out;
  std::vector<std::string> values, names;
  for (const GroupedItem& item : rows.items) {
    if (!engine::ir::is_visible_alias(item.alias)) continue;
    const bool graph = item.id_value && item.column_kind != 0;
    BindsColumn column{graph ? item.alias + "__id" : item.alias};
    column.sql_type = item.id_value || item.is_count ? BindsColumnType::Integer : BindsColumnType::Blob;
    const bool repeated = std::any_of(out.columns.begin(), out.columns.end(),
                                      [&](const BindsColumn& c) { return c.name == column.name; });
    if (repeated) continue;
    values.push_back(fmt::format("{} AS {}", item.id_value ? *item.id_value : item.value, sql::quote_ident(column.name)));
    names.push_back(sql::quote_ident(column.name));
    out.columns.push_back(std::move(column));
  }

  std::vector<std::string> order;
  for (std::size_t i = 0; i < projection.order_by.size(); ++i) {
    const auto& [name, direction] = projection.order_by[i];
    std::string key = binds_col_ref(name);
    for (const GroupedItem& item : rows.items)
      if (item.alias == name) key = item.order_value;
    const std::string key_name = sql::quote_ident(fmt::format("__ord_key_{}", i));
    values.push_back(fmt::format("{} AS {}", sql::cypher_sort_key_sql(key), key_name));
    order.push_back(fmt::format("{} {}", key_name, direction == ql::SortOrder::Desc ? "DESC" : "ASC"));
  }
  const std::string rn0 = sql::quote_ident("__rn0");
  values.push_back(binds_col_ref("__rn0") + " AS " + rn0);
  order.push_back(rn0 + " ASC");
  const std::string order_by = joined_with_list(order, ", ");
  const std::string paging = paging_clause_sql(projection);

  const std::string table = sql::quote_ident(next_table);
  std::vector<std::string> ddl{"\"__rn\" INTEGER PRIMARY KEY"};
  for (const BindsColumn& column : out.columns)
    ddl.push_back(fmt::format("{} {}", sql::quote_ident(column.name), declared_type_sql(column.sql_type)));
  out.create_sql = fmt::format("DROP TABLE IF EXISTS temp.{0};\nCREATE TEMP TABLE {0}({1});\n", table,
                               joined_with_list(ddl, ", "));
  out.fill_sql = fmt::format(
      "\nINSERT INTO {0}(\"__rn\"{1}{2})\n"
      "WITH grp AS (\n"
      "  {3}"
      "),\n"
      "kept AS (\n"
      "  SELECT\n"
      "    {4}\n"
      "  FROM grp b\n"
      "{5}"
      "  ORDER BY {6}\n"
      "{7}"
      ")\n"
      "SELECT ROW_NUMBER() OVER (ORDER BY {6}){1}{8}\n"
      "FROM kept\n"
      "ORDER BY {6}\n"
      ";\n",
      table, names.empty() ? "" : ", ", joined_with_list(names, ", "), rows.select, joined_with_list(values, ",\n    "),
      filter ? fmt::format("  WHERE {}\n", *filter) : "", order_by, paging.empty() ? "" : "  " + paging + "\n",
      joined_with_list(names, ", "));
  return out;
}

}  // namespace zarn::staged
