/*
 * Decides which top conjuncts of the block WHERE can run on one part's table, and writes their
 * DELETEs. Each conjunct is turned into SQL against a column map in which the part's columns read
 * from b and the schema's other columns read as a marker text. Searching that SQL for the marker
 * and for the part's columns then tells whether the conjunct belongs to the part. The result pairs
 * the statements with the positions of the conjuncts they apply.
 */
#include "core/backends/default/staged/stage3/part_filters.h"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>

#include "core/backends/default/sql/quote.h"
#include "core/backends/default/sql/row_condition.h"
#include "core/backends/default/staged/stage3/deferred_filters.h"
#include "core/backends/default/staged/stage3/filter_helpers.h"

namespace zarn::staged {

namespace part_filters_detail {

using engine::ir::ResolvedWhereIR;

// What a column outside the part reads as: text no filter SQL holds
// otherwise (a literal holding it only keeps its conjunct with the WHERE).
constexpr std::string_view kOutsidePart = "__zarn_outside_part__";

bool tests_a_pattern(const ResolvedWhereIR& filter) {
  return engine::ir::any_where_condition(filter, [](const ResolvedWhereIR& w) {
    return w.get_if<ResolvedWhereIR::ExistsPattern>() != nullptr ||
           w.get_if<ResolvedWhereIR::ExistsSubquery>() != nullptr;
  });
}

// The binds row as the part's table holds it: the part's columns from b,
// every other one as kOutsidePart.
ColumnSqlMap part_row_columns(const Stage3Analysis& analysis, const std::vector<std::string>& part_columns) {
  ColumnSqlMap columns = binds_row_columns(analysis.schema);
  for (auto& [name, sql] : columns) {
    const bool in_part = std::find(part_columns.begin(), part_columns.end(), name) != part_columns.end();
    // The entry stays in the map with the marker as its SQL, so a filter that reads it shows the
    // marker in its text.
    if (!in_part) sql = std::string(kOutsidePart);
  }
  const ReadShape& shape = *analysis.read_shape;
  add_varlen_list_columns(columns, shape.varlen_edges);
  add_path_length_columns(columns, shape);
  add_carried_path_columns(columns, analysis.carried_paths);
  return columns;
}

// Matches text, so it relies on the filter SQL spelling a column exactly as "b." plus the requoted
// name. With no part columns it is false, and the part gets no DELETE.
bool reads_a_part_column(std::string_view sql, const std::vector<std::string>& part_columns) {
  return std::any_of(part_columns.begin(), part_columns.end(), [sql](const std::string& column) {
    return sql.find("b." + sql::requote_ident(column)) != std::string_view::npos;
  });
}

}  // namespace part_filters_detail

PartFilterDeletes part_filter_deletes_sql(const Stage3Context& context, const Stage3Analysis& analysis,
                                          const std::string& table, const std::vector<std::string>& part_columns,
                                          const std::string& row_key_column,
                                          const std::vector<std::string>& crossed_tables) {
  using namespace part_filters_detail;
  PartFilterDeletes out;
  if (!analysis.where_filter || !analysis.read_shape) return out;
  const ReadShape& shape = *analysis.read_shape;
  const ColumnSqlMap columns = part_row_columns(analysis, part_columns);
  const BindsRowScope scope{context,          analysis.scalar_names, shape.node_names, shape.edge_names, columns,
                            &analysis.match_where_values};
  const std::string row_key = "b." + sql::requote_ident(row_key_column);
  std::string crossed_rows;
  for (const std::string& crossed : crossed_tables) {
    // Each guard ends in AND so that the COALESCE test can follow directly; with no crossed tables
    // the prefix is empty.
    crossed_rows += fmt::format("EXISTS (SELECT 1 FROM {}) AND ", crossed);
  }
  const std::vector<const ResolvedWhereIR*> conjuncts = where_top_conjuncts(*analysis.where_filter);
  for (std::size_t i = 0; i < conjuncts.size(); ++i) {
    const ResolvedWhereIR& conjunct = *conjuncts[i];
    if (tests_a_pattern(conjunct) || filter_reads_path_elements(conjunct)) continue;
    const std::string truth = deferred_where_filter_sql(scope, conjunct);
    if (truth.find(kOutsidePart) != std::string::npos || !reads_a_part_column(truth, part_columns)) continue;
    // A NULL truth counts as failed: COALESCE makes it 0, and 0 = 0 deletes the row, while a truth
    // of 1 keeps it.
    out.deletes.push_back(fmt::format("DELETE FROM {} AS b WHERE {}COALESCE({}, 0) = 0;", sql::requote_ident(table),
                                      crossed_rows, sql::row_condition_sql(truth, row_key)));
    // Positions count skipped conjuncts too: if only the first and third give a DELETE, the set is
    // {0, 2}.
    out.conjuncts.insert(i);
  }
  return out;
}

}  // namespace zarn::staged
