#pragma once
// The pieces the read plan builder's chained SELECTs share: the names one
// SELECT may read from the tables before it (a column map), the RETURN
// columns and the WITH WHERE rendered over such a map, and ORDER BY with
// constant paging. Each piece answers none for a form it cannot write, so the
// statement can take the staged route instead; none is never an error.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/ir/function_registry.h"
#include "core/engine/ir/ir_expr.h"
#include "ql/ast/syntax_tree.h"

namespace zarn::runtime {

// One name a chained SELECT can read: the SQL that yields it and its column
// flag (engine::kColumnNode, ...) when it is returned as it is.
struct ChainColumn {
  std::string sql;
  std::uint8_t flag = 0;
};
using ColumnMap = std::map<std::string, ChainColumn, std::less<>>;

// Each name to "<table>"."<name>", keeping its flag.
ColumnMap columns_over(std::string_view table, const std::vector<std::pair<std::string, std::uint8_t>>& names);

// The output name of a RETURN or WITH item: its alias, the variable's name,
// else the text of its expression.
std::string chain_item_name(const ql::Expression& item);

struct ChainColumns {
  std::vector<std::string> columns;  // "<sql> AS <quoted name>"
  std::vector<std::string> values;   // "<sql>"
  std::vector<std::uint8_t> flags;

  // "DISTINCT " for a DISTINCT projection that groups by the values' equality
  // keys instead (equal lists are one row); "" otherwise.
  std::string distinct_keyword(bool distinct) const { return distinct && values.empty() ? "DISTINCT " : ""; }
  // The grouping of a DISTINCT projection; "" otherwise.
  std::string distinct_grouping(bool distinct) const;
};

// One item (aliases looked through) over the map: a bare variable is its
// map entry; anything else must be a scalar expression over map names (no
// aggregate, pattern or comprehension). A name holding a node or
// relationship is read as a graph variable, by the entity's id.
std::optional<ChainColumn> chain_item_sql(const engine::ir::FunctionRegistry& registry, const ql::Expression& item,
                                          const ColumnMap& map);

// RETURN items over the map, each through chain_item_sql. Records each
// output name in the map.
std::optional<ChainColumns> chain_projection_sql(const engine::ir::FunctionRegistry& registry,
                                                 const std::vector<ql::Expression>& items, ColumnMap& map);

// The SQL of a lowered expression whose variables are all map names; none
// when it reads anything else (graph values, row fields, patterns).
std::optional<std::string> chain_scalar_sql(const engine::ir::IRExpr& expr, const ColumnMap& map);

// SQL truth (1, 0, NULL) of a WITH WHERE over the map: the stored boolean
// the expression yields, anything that is not a boolean counting as NULL.
std::optional<std::string> chain_filter_sql(const engine::ir::IRExpr& filter, const ColumnMap& map);

// Whether e reads no variable: SQL tests such a condition once, before any
// row, so it fails even where no row would reach it.
bool reads_no_variable(const ql::Expression& e);

// chain_filter_sql of a WHERE as written, which must be a plain scalar
// expression over map names as chain_item_sql takes them. One that reads no
// variable is tied to a column of the row, so that it is tested only on
// rows that reach it.
std::optional<std::string> chain_where_sql(const engine::ir::FunctionRegistry& registry, const ql::Expression& where,
                                           const ColumnMap& map);

// `truth`, the SQL truth of `where` over the map, tied to a column of the
// row when `where` reads no variable.
std::string truth_on_each_row(std::string truth, const ql::Expression& where, const ColumnMap& map);

// A table of a chain of SELECTs: its name and its columns with their flags.
struct ChainTable {
  std::string name;
  std::vector<std::pair<std::string, std::uint8_t>> names;
  // Its rows passed a condition that may fail: a later WHERE must not be
  // tested before it, so the rows are read whole.
  bool failing_condition_before = false;
};

// Whether a WITH orders or pages its rows.
bool pages(const ql::WithClause& with);

// Whether a WITH's rows are read whole, each item evaluated on every row
// its WHERE keeps, as the staged route evaluates a WITH it does not fold
// into the RETURN after it (`next_return`, null when a WITH follows). SQL
// folds a table into the SELECT reading it, and an item read there only
// inside a CASE branch, a later coalesce() argument or a sort key would be
// evaluated only where that reaches it, so an item that may fail would
// fail on one route only. Items that cannot fail (variables, literals,
// parameters, properties of the names `holds_entity` accepts) leave the
// rows to be folded. A WITH that orders or pages evaluates its items only
// on the rows it keeps, which SQL computes before sorting: a shape that
// must read such a WITH whole leaves the statement to the staged route.
bool with_rows_read_whole(const ql::WithClause& with, const ql::ReturnClause* next_return,
                          const std::function<bool(const std::string&)>& holds_entity);

// A WITH as a table over the one before: its items, WHERE, ordering and
// paging over the earlier table's columns. The common table expression
// "<name> AS (...)" and the new table; none when a part cannot be written
// over those columns (aggregates among them, or a paging WITH read whole).
// `next_return` is the RETURN right after the WITH, if any (see
// with_rows_read_whole).
std::optional<std::pair<std::string, ChainTable>> chained_with_table(const engine::ir::FunctionRegistry& registry,
                                                                     const ql::WithClause& with,
                                                                     const ChainTable& before, std::string name,
                                                                     const ql::ReturnClause* next_return);

// "LIMIT n", "LIMIT -1 OFFSET m", "LIMIT n OFFSET m" or "" from constant
// non-negative SKIP and LIMIT; none when one is not such a constant.
std::optional<std::string> const_paging_sql(const ql::Expression* skip, const ql::Expression* limit);

// The sort terms of ORDER BY items that each name a map entry (a variable
// or an output name); none when one names anything else.
std::optional<std::vector<std::string>> order_terms_over(const std::vector<ql::SortItem>& order_by,
                                                         const ColumnMap& map);

// Appends "\nORDER BY ..." (the items' terms, else `default_order` when
// there are no items) and the paging; false when an item or the paging
// cannot be written, leaving `sql` unusable.
bool append_order_and_paging(std::string& sql, const std::vector<ql::SortItem>& order_by,
                             const std::optional<ql::Skip>& skip, const std::optional<ql::Limit>& limit,
                             const ColumnMap& map, const std::vector<std::string>& default_order);

}  // namespace zarn::runtime
