/*
 * Builds the SQL text that carries a WITH's projected rows into the next block's table: its DDL,
 * an optional sort-key CTE, the paging and numbering CTEs, and the seed that names the result. The
 * ordering is made first and handed to the paging step, which reads both its source and its ORDER
 * BY text. The CTE fragments start with a comma, so they have to follow an earlier CTE.
 */
#include "core/backends/default/staged/stage5/handover_table.h"

#include <fmt/format.h>

#include "core/backends/default/sql/function_calls.h"
#include "core/backends/default/sql/quote.h"
#include "core/backends/default/staged/stage3/binds_table_sql.h"
#include "core/backends/default/staged/stage3/held_seed_values.h"

namespace zarn::staged {

std::string handover_create_sql(std::string_view next, const HandoverColumns& columns, const HeldSeedValues& held) {
  BindsSchema schema;
  schema.columns = columns;
  if (held.empty()) return "\n" + create_binds_table_sql(next, schema);
  return "\n" + create_holding_binds_table_sql(next, schema, held);
}

HandoverOrdering handover_ordering(const std::vector<std::pair<std::string, ql::SortOrder>>& order_by,
                                   std::string_view source) {
  HandoverOrdering out;
  out.source = std::string(source);
  std::string keys;
  std::string terms;
  for (std::size_t i = 0; i < order_by.size(); ++i) {
    const auto& [alias, direction] = order_by[i];
    // The position in the name keeps the keys apart even if two items sort by the same alias.
    const std::string key = sql::quote_ident(fmt::format("__ord_key_{}", i));
    keys += fmt::format("{}{} AS {}", i > 0 ? ",\n    " : "", sql::cypher_sort_key_sql(sql::quote_ident(alias)), key);
    terms += fmt::format("{} {}, ", key, direction == ql::SortOrder::Desc ? "DESC" : "ASC");
  }
  // Each term ends in a comma and a space, so the row key can follow directly; without terms it is
  // the whole order. It also breaks ties, which makes paging repeatable.
  out.order_by = "ORDER BY " + terms + "\"__rn0\" ASC";
  if (order_by.empty()) return out;
  out.ordered_cte = fmt::format(",\nordered AS (\n  SELECT\n    {0}.*,\n    {1}\n  FROM {0}\n)", source, keys);
  out.source = "ordered";
  return out;
}

std::string paged_numbered_ctes(const HandoverOrdering& ordering, std::string_view paging,
                                std::string_view kept_column) {
  const std::string kept =
      kept_column.empty() ? std::string() : fmt::format("\n  WHERE {} = 1", sql::quote_ident(kept_column));
  // The ORDER BY text is used twice: in paged it decides which rows the cut keeps, in the window
  // it fixes their numbers, since a CTE's row order is not guaranteed to its reader. WHERE runs
  // before window functions, so the numbers stay without gaps: if rows 1 and 3 of three paged rows
  // hold, they become 1 and 2.
  return fmt::format(
      ",\npaged AS (\n  SELECT *\n  FROM {0}\n  {1}\n  {2}\n),\n"
      "numbered AS (\n  SELECT\n    ROW_NUMBER() OVER ({1}) AS \"__rn\",\n    *\n  FROM paged{3}\n)",
      ordering.source, ordering.order_by, paging, kept);
}

SeedTable handover_seed(std::string_view next, const HandoverColumns& columns, HeldSeedValues held) {
  SeedTable seed{std::string(next), {}, {}, true, std::move(held)};
  for (const BindsColumn& column : columns) seed.columns.push_back(column.name);
  return seed;
}

}  // namespace zarn::staged
