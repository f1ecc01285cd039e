/*
 * Builds the SELECT that reads the temporary table belonging to a walk mode. The visitor picks the
 * source, the columns, the sort terms and the fallback order for the mode, and the shared tail
 * then appends ORDER BY and paging. Modes with a single value refuse sort items other than their
 * output, while modes with several columns sort on stored c and h columns.
 */
#include "core/backends/default/runtime/native_varlen/final_select.h"

#include <fmt/format.h>

#include "core/backends/default/runtime/expression_recognisers.h"
#include "core/backends/default/runtime/native_varlen/item_recognisers.h"
#include "core/backends/default/runtime/native_varlen/varlen_plan.h"
#include "core/backends/default/sql/function_calls.h"
#include "core/backends/default/sql/quote.h"
#include "types/overload.h"

namespace zarn::runtime::native_varlen {
namespace final_select_detail {

bool names_column(const ql::Expression& e, const std::string& column) {
  const auto* var = std::get_if<ql::VarE>(&unaliased(e).node);
  return var != nullptr && var->name == column;
}

// The ORDER BY of a single-value mode: every item must be the output.
template <class MatchesOutput>
std::optional<std::string> single_value_order(const std::vector<ql::SortItem>& order_by, const std::string& value,
                                              MatchesOutput matches_output) {
  // An empty string means there is nothing to sort by, while none means an item was refused and
  // the whole SELECT is given up.
  std::string terms;
  for (const ql::SortItem& sort : order_by) {
    if (!matches_output(sort.expr)) return std::nullopt;
    terms += (terms.empty() ? "" : ", ") + sort_term(value, sort.order == ql::SortOrder::Desc);
  }
  return terms;
}

// Projected keys read visible columns and the other kinds read hidden ones. With alias pv, a
// projected key 0 descending and a hidden key 1 ascending sort on pv.c0 DESC, then pv.h1 ASC.
std::string keyed_order(const std::vector<NativeOrderKey>& keys, const char* alias) {
  std::string terms;
  for (const NativeOrderKey& key : keys) {
    const char* prefix = key.kind == NativeOrderKey::Kind::Projected ? "c" : "h";
    terms += (terms.empty() ? "" : ", ") + sort_term(fmt::format("{}.{}{}", alias, prefix, key.index), key.descending);
  }
  return terms;
}

// Table columns go by position and the RETURN names appear only as output aliases, so names a and
// b over pr read pr.c0 and pr.c1.
std::string row_columns(const std::vector<std::string>& columns, const char* alias) {
  std::string list;
  for (std::size_t i = 0; i < columns.size(); ++i)
    list += fmt::format("{}{}.c{} AS {}", i == 0 ? "" : ", ", alias, i, sql::quote_ident(columns[i]));
  return list;
}

// "SELECT <column> FROM" the endpoint table, as rows or expanded from copies.
std::string value_table_select(const std::string& column, bool copies, std::string& value) {
  // The value argument is an output: it hands the caller the expression that sort terms must use
  // for the chosen form.
  if (!copies) {
    value = "ep.value";
    return fmt::format("SELECT ep.value AS {} FROM temp.{} ep", sql::quote_ident(column), kPathEndpointTable);
  }
  // Each stored row seeds the recursion and repeats with one copy less until it reaches 1. A row
  // (x, 3) passes through 3, 2 and 1 and so yields x three times; a row with 0 copies yields
  // nothing. UNION ALL is needed so that identical stored rows are not merged.
  value = "value";
  const std::string rows = sql::quote_ident(kValueRowsName);
  return fmt::format(
      "WITH RECURSIVE {0}(value, copies) AS (\n  SELECT value, copies\n    FROM temp.{1}\n   WHERE copies > 0\n"
      "  UNION ALL\n  SELECT value, copies - 1\n    FROM {0}\n   WHERE copies > 1\n)\nSELECT value AS {2}\n"
      "  FROM {0}",
      rows, kPathEndpointTable, sql::quote_ident(column));
}

}  // namespace final_select_detail

std::string sort_term(const std::string& value, bool descending) {
  // Sorting goes through the Cypher key function because SQLite's own ordering of mixed types
  // differs from Cypher's.
  return fmt::format("{} {}", sql::cypher_sort_key_sql(value), descending ? "DESC" : "ASC");
}

std::optional<std::string> native_varlen_select_sql(const NativeVarlenMode& mode,
                                                    const std::vector<ql::SortItem>& order_by,
                                                    const std::string& paging) {
  using namespace final_select_detail;
  std::string sql;
  std::optional<std::string> order;
  std::string default_order;
  std::visit(
      types::Overload{
          [&](const EndpointMode& m) {
            std::string value;
            sql = value_table_select(m.projection.column, m.copies, value);
            // Only the plain form exposes ep.row_id; the expanded form selects from the recursive
            // table, which has just value and copies, so it gets no fallback order.
            if (!m.copies) default_order = "ep.row_id";
            order = single_value_order(order_by, value, [&](const ql::Expression& e) {
              return expr_matches_var_ref(e, m.projection);
            });
          },
          [&](const LengthMode& m) {
            std::string value;
            sql = value_table_select(m.column, m.copies, value);
            if (!m.copies) default_order = "ep.row_id";
            order = single_value_order(order_by, value, [&](const ql::Expression& e) {
              // Either the output column name or length() of the same path variable counts as the
              // output.
              const auto var = single_var_call_arg(unaliased(e), "length");
              return names_column(e, m.column) || (var && *var == m.path_var);
            });
          },
          [&](const CountMode& m) {
            sql = fmt::format("SELECT total AS {} FROM temp.{}", sql::quote_ident(m.column), kPathCountTable);
            order = single_value_order(order_by, "total", [&](const ql::Expression& e) {
              return names_column(e, m.column) || count_star_column(e).has_value();
            });
          },
          [&](const ProjectedRowsMode& m) {
            std::vector<std::string> columns;
            for (const auto& p : m.projections) columns.push_back(p.column);
            sql = fmt::format("SELECT {} FROM temp.{} pr", row_columns(columns, "pr"), kProjectedRowsTable);
            default_order = "pr.row_id";
            order = keyed_order(m.order, "pr");
          },
          [&](const PathValuesMode& m) {
            std::vector<std::string> columns;
            for (const auto& item : m.items) columns.push_back(item.column);
            sql = fmt::format("SELECT {} FROM temp.{} pv", row_columns(columns, "pv"), kPathValuesTable);
            default_order = "pv.row_id";
            order = keyed_order(m.order, "pv");
          },
      },
      mode);
  // The SQL text is already built at this point and is dropped when the sort was refused.
  if (!order) return std::nullopt;
  // An explicit order replaces the row_id order and does not extend it, so the SELECT promises no
  // order among ties.
  if (!order->empty()) sql += "\nORDER BY " + *order;
  else if (!default_order.empty()) sql += "\nORDER BY " + default_order;
  if (!paging.empty()) sql += "\n" + paging;
  return sql;
}

}  // namespace zarn::runtime::native_varlen
