/*
 * Plans a query made of leading UNWINDs over constant lists, optional WITHs and a RETURN as one
 * SELECT. Each list becomes a common table expression of position and value, and these are cross
 * joined. With WITHs present, the joined rows go into a further table and each WITH adds one over
 * its predecessor. The column map and default order follow whichever table is current, and the
 * RETURN is projected from them. Every helper answers with no value when it meets something it
 * cannot express, and the whole plan is then declined.
 */
#include "core/backends/default/runtime/unwind_chain_shape.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/engine_error.h"
#include "core/backends/default/runtime/chain_sql.h"
#include "core/backends/default/runtime/read_plan_steps.h"
#include "core/backends/default/sql/quote.h"
#include "core/engine/ir/arith_folding.h"

namespace zarn::runtime {

namespace unwind_chain_detail {

namespace ir = engine::ir;

constexpr std::string_view kUnwindRowsTable = "__zarn_unwind_rows";

// Compares without regard to ASCII case, so RANGE and Range match too.
bool is_range_name(std::string_view name) {
  return name.size() == 5 && std::equal(name.begin(), name.end(), "range", [](char a, char b) {
           return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
         });
}

// A constant that folds to something other than an integer, such as 1.5, also gives none.
std::optional<std::int64_t> folded_int(const ql::Expression& e) {
  std::optional<ql::PrimV> folded;
  try {
    folded = ir::fold_arith_or_const(e);
  } catch (const EngineError&) {
    return std::nullopt;  // an overflowing constant: the staged script reports it
  }
  const auto* value = folded ? std::get_if<std::int64_t>(&*folded) : nullptr;
  return value != nullptr ? std::optional<std::int64_t>(*value) : std::nullopt;
}

// The SQL of each value of range(start, end[, step]) with constant integer
// bounds; none for a zero step, other arguments, or too many values.
std::optional<std::vector<std::string>> range_values(const ql::FunctionE& call) {
  if (call.distinct || call.args.size() < 2 || call.args.size() > 3) return std::nullopt;
  const auto start = folded_int(call.args[0]);
  const auto end = folded_int(call.args[1]);
  const auto step = call.args.size() == 3 ? folded_int(call.args[2]) : std::optional<std::int64_t>(1);
  if (!start || !end || !step || *step == 0) return std::nullopt;
  std::vector<std::string> values;
  // range(1, 6, 2) gives 1, 3, 5 and stops at 7. range(3, 1) gives an empty list, which is a valid
  // result and not a refusal.
  for (std::int64_t v = *start; *step > 0 ? v <= *end : v >= *end;) {
    // Tested before the push, so a range of exactly the maximum size is accepted and one more
    // value refuses it.
    if (values.size() == kMaxUnwindRangeValues) return std::nullopt;
    values.push_back(std::to_string(v));
    // Close to the ends of the 64-bit range the next value may not fit. The list is then complete,
    // and stopping here keeps v from wrapping round and continuing the loop.
    if (__builtin_add_overflow(v, *step, &v)) break;
  }
  return values;
}

// The SQL of each element of a list written without variables; none when
// an element reads a variable or is no plain scalar.
std::optional<std::vector<std::string>> literal_list_values(const backend::Store& db, const ql::Expression& source) {
  // With an empty map no variable can be resolved, which confines the list to elements that read
  // none. The list tables are therefore independent of each other and can be cross joined.
  const ColumnMap no_columns;
  std::vector<std::string> values;
  const auto add = [&](const ql::Expression& element) {
    auto column = chain_item_sql(db.functions, element, no_columns);
    if (column) values.push_back(std::move(column->sql));
    return column.has_value();
  };
  if (const auto* list = std::get_if<ql::ListV>(&source.node)) {
    for (const ql::Expression& element : list->elements)
      if (!add(element)) return std::nullopt;
    return values;
  }
  const auto* literal = std::get_if<ql::PrimV>(&source.node);
  if (literal == nullptr) return std::nullopt;
  if (std::holds_alternative<ql::NullV>(*literal)) return values;  // UNWIND null gives no row
  const bool ok = std::visit(
      [&](const auto& v) {
        using T = std::remove_cvref_t<decltype(v)>;
        // A list stored as a typed vector has its elements wrapped one by one, so they take the
        // same path as elements written as expressions.
        if constexpr (std::is_same_v<T, std::vector<bool>> || std::is_same_v<T, std::vector<std::int64_t>> ||
                      std::is_same_v<T, std::vector<double>> || std::is_same_v<T, std::vector<std::string>>) {
          for (const auto& element : v)
            if (!add(ql::Expression(ql::PrimV(static_cast<typename T::value_type>(element))))) return false;
          return true;
        } else {
          return false;  // UNWIND of a single value: left to the staged script
        }
      },
      *literal);
  if (!ok) return std::nullopt;
  return values;
}

std::optional<std::vector<std::string>> unwind_values(const backend::Store& db, const ql::Expression& source) {
  // Other function calls fall through to the list reader, which declines them because they are
  // neither a list nor a literal.
  if (const auto* call = std::get_if<ql::FunctionE>(&source.node); call != nullptr && is_range_name(call->name))
    return range_values(*call);
  return literal_list_values(db, source);
}

std::string values_table_sql(const std::vector<std::string>& values) {
  // SQLite has no empty VALUES, so an empty list becomes a SELECT with the same two columns and no
  // rows.
  if (values.empty()) return "SELECT CAST(NULL AS INTEGER) AS ord, NULL AS value WHERE 0";
  std::string rows = "VALUES ";
  for (std::size_t k = 0; k < values.size(); ++k) {
    if (k > 0) rows += ", ";
    // The position comes first: the list 5, 7 becomes `VALUES (0, 5), (1, 7)`.
    rows += fmt::format("({}, {})", k, values[k]);
  }
  return rows;
}

}  // namespace unwind_chain_detail

using namespace unwind_chain_detail;

std::optional<engine::StatementPlan> plan_unwind_chain(const backend::Store& db,
                                                       const std::vector<ql::Clause>& clauses) {
  if (clauses.size() < 2) return std::nullopt;
  const auto* ret = std::get_if<ql::ReturnClause>(&clauses.back());
  if (ret == nullptr || ret->exprs.empty()) return std::nullopt;
  ColumnMap map;
  std::vector<std::string> tables, default_order;
  std::size_t i = 0;
  // The bound keeps the final RETURN out of the loop. i stays at the first clause that is no
  // UNWIND, where the WITH loop below takes over.
  for (; i + 1 < clauses.size() && std::holds_alternative<ql::UnwindClause>(clauses[i]); ++i) {
    const auto& unwind = std::get<ql::UnwindClause>(clauses[i]);
    // A second UNWIND into the same name would replace the first one's column in the map, so it is
    // declined.
    if (map.contains(unwind.as_var)) return std::nullopt;
    const auto values = unwind_values(db, unwind.expr);
    if (!values) return std::nullopt;
    const std::string table = sql::quote_ident(fmt::format("u_{}", i));
    tables.push_back(fmt::format("{}(ord, value) AS ({})", table, values_table_sql(*values)));
    map.insert_or_assign(unwind.as_var, ChainColumn{table + ".value", engine::kColumnPlain});
    // Positions are collected in clause order, so the first list varies slowest: UNWIND [1, 2] AS
    // a UNWIND [10, 20] AS b has the default order (1, 10), (1, 20), (2, 10), (2, 20).
    default_order.push_back(table + ".ord");
  }
  if (tables.empty()) return std::nullopt;
  std::string from = sql::quote_ident("u_0");
  for (std::size_t k = 1; k < tables.size(); ++k) from += "\nCROSS JOIN " + sql::quote_ident(fmt::format("u_{}", k));

  // WITHs after the lists: the crossed rows become one table, each WITH a
  // table over the one before, and the last WITH's ordering the default.
  if (i + 1 < clauses.size()) {
    ChainTable table{std::string(kUnwindRowsTable), {}};
    std::vector<std::string> columns;
    for (const auto& [name, column] : map) {
      // Only the named values are carried over, not the positions.
      columns.push_back(fmt::format("{} AS {}", column.sql, sql::quote_ident(name)));
      table.names.emplace_back(name, column.flag);
    }
    tables.push_back(fmt::format("{} AS (\nSELECT {}\nFROM {}\n)", sql::quote_ident(table.name),
                                 fmt::join(columns, ", "), from));
    const ql::WithClause* last = nullptr;
    for (std::size_t k = 0; i + 1 < clauses.size(); ++i, ++k) {
      last = std::get_if<ql::WithClause>(&clauses[i]);
      // From here on only WITHs are accepted, so an UNWIND after a WITH declines the plan.
      if (last == nullptr) return std::nullopt;
      // Only the WITH directly before the RETURN is given it; earlier ones get null.
      const ql::ReturnClause* next_return = i + 2 == clauses.size() ? ret : nullptr;
      auto next = chained_with_table(db.functions, *last, table, fmt::format("__zarn_with_{}", k), next_return);
      if (!next) return std::nullopt;
      tables.push_back(std::move(next->first));
      table = std::move(next->second);
    }
    // The list tables are no longer in the FROM, so names must now resolve to columns of the last
    // WITH's table.
    map = columns_over(table.name, table.names);
    // The old terms name position columns that this table does not have. If the last WITH has no
    // ORDER BY, the default order stays empty.
    default_order.clear();
    if (!last->order_by.empty()) {
      auto terms = order_terms_over(last->order_by, map);
      if (!terms) return std::nullopt;
      default_order = std::move(*terms);
    }
    from = sql::quote_ident(table.name);
  }
  const auto columns = chain_projection_sql(db.functions, ret->exprs, map);
  if (!columns) return std::nullopt;
  std::string sql = fmt::format("WITH {}\nSELECT {}{}\nFROM {}{}", fmt::join(tables, ",\n"),
                                columns->distinct_keyword(ret->distinct), fmt::join(columns->columns, ", "), from,
                                columns->distinct_grouping(ret->distinct));
  // The default order is passed along with the RETURN's own ordering and paging, and a clause that
  // cannot be written as SQL declines the plan even at this last step.
  if (!append_order_and_paging(sql, ret->order_by, ret->skip, ret->limit, map, default_order)) return std::nullopt;
  return single_select_plan(std::move(sql), columns->flags);
}

}  // namespace zarn::runtime
